#include "garmin/garmin_commands.h"

#include <cstdio>

namespace tesk {

// Receiver support is not part of this build yet: each entry says so and the
// run goes on with its other inputs and outputs.
namespace {

void not_available(const std::string& what) {
    std::fprintf(stderr, "Garmin receiver functions are not available: %s\n", what.c_str());
}

}  // namespace

void garmin_read_function(GarminFunction, int, const std::string& word) { not_available("-i " + word); }
void garmin_upload(const OutputRequest&) { not_available("upload"); }
void garmin_screen_capture() { not_available("screen capture"); }
void garmin_almanac_upload() { not_available("almanac upload"); }

}  // namespace tesk
