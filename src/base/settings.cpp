#include "base/settings.h"

namespace tesk {

Settings settings;

void reset_settings() { settings = Settings{}; }

long port_speed(long family_default) { return settings.baud_rate != 0 ? settings.baud_rate : family_default; }

}  // namespace tesk
