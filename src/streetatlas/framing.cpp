#include "streetatlas/framing.h"

namespace tesk {

void frame_map() {}

}  // namespace tesk
