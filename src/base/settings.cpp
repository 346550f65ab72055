/*
 * Holds the process-wide settings, restores their defaults in the base reset phase and picks the
 * serial speed.
 */
#include "base/settings.h"

#include "base/run_steps.h"

namespace tesk {

Settings settings;

namespace {
void reset_settings() { settings = Settings{}; }
const RunResetStep reset_at_start{&reset_settings, ResetPhase::base};
}  // namespace

long port_speed(long family_default) { return settings.baud_rate != 0 ? settings.baud_rate : family_default; }

}  // namespace tesk
