#include "base/settings.h"

namespace tesk {

Settings settings;

void reset_settings() { settings = Settings{}; }

}  // namespace tesk
