#include "core/settings.h"

namespace tesk {

Settings settings;

}  // namespace tesk
