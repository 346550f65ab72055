#include "garmin/garmin_commands.h"

#include <cstdio>

#include "garmin/identify.h"

namespace tesk {

namespace {

// Transfers not built yet: the receiver is opened and identified as for every
// receiver word, then the word says so and the run goes on.
void not_available(const std::string& what) {
    std::fprintf(stderr, "Garmin receiver functions are not available: %s\n", what.c_str());
}

}  // namespace

void garmin_read_function(GarminFunction function, int, const std::string& word) {
    open_garmin_device();
    switch (function) {
        case GarminFunction::identity: print_product(); break;
        case GarminFunction::protocols: print_protocols(); break;
        default: not_available("-i " + word); break;
    }
}

void garmin_upload(const OutputRequest&) {
    open_garmin_device();
    not_available("upload");
}

void garmin_screen_capture() {
    open_garmin_device();
    not_available("screen capture");
}

void garmin_almanac_upload() {
    open_garmin_device();
    not_available("almanac upload");
}

}  // namespace tesk
