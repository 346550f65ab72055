#include "garmin/garmin_commands.h"

#include <cstdio>

#include "base/run_state.h"
#include "base/settings.h"
#include "garmin/garmin_reports.h"
#include "garmin/garmin_transfers.h"
#include "garmin/identify.h"
#include "serial/link_state.h"
#include "store/stores.h"

namespace tesk {

namespace {

// A letter that the option scan queues but that has no function of its own:
// the receiver is opened and identified as for every word, then the word says
// so and the run goes on.
void not_available(const std::string& what) {
    std::fprintf(stderr, "Garmin receiver functions are not available: %s\n", what.c_str());
}

}  // namespace

void garmin_read_function(GarminFunction function, int n, const std::string& word) {
    open_garmin_device();
    switch (function) {
        case GarminFunction::identity: print_product(); break;
        case GarminFunction::protocols: print_protocols(); break;
        case GarminFunction::waypoints: get_waypoints(); break;
        case GarminFunction::tracks: get_track(); break;
        case GarminFunction::routes: get_routes(); break;
        case GarminFunction::proximity: get_proximity_waypoints(); break;
        case GarminFunction::almanac: get_almanac(); break;
        case GarminFunction::time: show_time(); break;
        case GarminFunction::position: show_position(n); break;
        case GarminFunction::pvt: show_pvt(n); break;
        case GarminFunction::voltages: print_voltages(); break;
        default: not_available("-i " + word); break;
    }
    // The first receiver input that leaves records in the store names the
    // receiver in the console text, once a run (printed or not).
    const bool records = stores.waypoint_count() > 0 || stores.proximity_count() > 0 || stores.track_count > 0;
    if (!run.data_source_announced && link_state.receiver_identified && records) {
        run.data_source_announced = true;
        if (settings.console_text_output)
            std::printf("# Data read from : %s\n", garmin_identity.product.description.c_str());
    }
}

void garmin_upload(const OutputRequest& request) {
    open_garmin_device();
    upload_garmin();
    device_commands(request);
}

void garmin_screen_capture() {
    open_garmin_device();
    capture_garmin_display();
}

void garmin_almanac_upload() { send_almanac_file(); }

}  // namespace tesk
