/*
 * Runs the receiver jobs by opening the device and handing the work to the read, upload and
 * capture functions; reading and uploading first put the session into the shared garmin_transfer.
 */
#include "garmin/garmin_commands.h"

#include <cstdio>

#include "base/run_state.h"
#include "base/settings.h"
#include "garmin/garmin_records.h"
#include "garmin/garmin_reports.h"
#include "garmin/garmin_transfers.h"
#include "garmin/identify.h"
#include "serial/link_state.h"
#include "store/stores.h"

namespace tesk {

void garmin_read_function(Session& session, const GarminLetter& letter, int n) {
    Stores& stores = session.stores;
    garmin_transfer.session = &session;
    open_garmin_device();
    letter.read(session, n);
    // The first receiver input that leaves records in the store names the
    // receiver in the console text, once a run (printed or not).
    const bool records = stores.waypoint_count() > 0 || stores.proximity_count() > 0 || stores.track_count > 0;
    // The flag is set even when console text is off, so a later read in the same run prints
    // nothing either.
    if (!run.data_source_announced && link_state.receiver_identified && records) {
        run.data_source_announced = true;
        if (settings.console_text_output)
            std::printf("# Data read from : %s\n", garmin_identity.product.description.c_str());
    }
}

void garmin_upload(Session& session, const OutputRequest& request) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    garmin_transfer.session = &session;
    open_garmin_device();
    upload_garmin(current, stores);
    device_commands(request);
}

void garmin_screen_capture() {
    open_garmin_device();
    capture_garmin_display();
}

// Unlike the other entry points, this one neither sets garmin_transfer.session nor opens the
// device itself.
void garmin_almanac_upload(Session&) { send_almanac_file(); }

}  // namespace tesk
