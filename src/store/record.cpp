#include "store/record.h"

namespace tesk {

CurrentRecord current;

void reset_current_record() { current = CurrentRecord{}; }

}  // namespace tesk
