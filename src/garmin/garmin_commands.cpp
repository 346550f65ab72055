#include "garmin/garmin_commands.h"

#include <cstdio>

#include "garmin/garmin_reports.h"
#include "garmin/identify.h"

namespace tesk {

namespace {

// Transfers not built yet: the receiver is opened and identified as for every
// receiver word, then the word says so and the run goes on.
void not_available(const std::string& what) {
    std::fprintf(stderr, "Garmin receiver functions are not available: %s\n", what.c_str());
}

}  // namespace

void garmin_read_function(GarminFunction function, int n, const std::string& word) {
    open_garmin_device();
    switch (function) {
        case GarminFunction::identity: print_product(); break;
        case GarminFunction::protocols: print_protocols(); break;
        case GarminFunction::almanac: get_almanac(); break;
        case GarminFunction::time: show_time(); break;
        case GarminFunction::position: show_position(n); break;
        case GarminFunction::pvt: show_pvt(n); break;
        case GarminFunction::voltages: print_voltages(); break;
        default: not_available("-i " + word); break;
    }
}

void garmin_upload(const OutputRequest& request) {
    open_garmin_device();
    device_commands(request);
}

void garmin_screen_capture() {
    open_garmin_device();
    capture_garmin_display();
}

void garmin_almanac_upload() { send_almanac_file(); }

}  // namespace tesk
