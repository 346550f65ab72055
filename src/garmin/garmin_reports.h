// The Garmin receiver's small exchanges: almanac download and upload, date
// and time, position, the PVT stream, voltages, the device commands after an
// upload and the screen capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "garmin/garmin_pvt.h"
#include "garmin/garmin_screen.h"
#include "store/session.h"

namespace tesk {

struct CurrentRecord;

struct OutputRequest;

// What the packet handlers (packet_handlers.h) leave for the exchanges that
// wait for them.
struct GarminReportState {
    int almanac_index = 0;          // PRN of the almanac record being received
    bool time_received = false;     // a date/time record arrived since the request
    bool position_received = false;
    bool voltages_received = false;
    GarminVoltages voltages;
    bool capturing = false;         // display-data packets go into `display`
    DisplayPicture display;
    std::string display_problem;    // the first bad display packet's message
};

extern GarminReportState garmin_reports;

// Back to a run that has received no report.
void reset_garmin_reports();

// The packet handlers of these exchanges are declared in packet_handlers.h.

// "-i G45A": the almanac as text on standard output.
void get_almanac();
// "-i G45I": the receiver's date and time.
void show_time(CurrentRecord& current);
// "-i G45Pn": position and time, every n seconds until "x" when n > 0.
void show_position(Session& session, int every_seconds);
// "-i G45Gn": the PVT stream, n records or until "x" (n = 0).
void show_pvt(Session& session, int count);
// "-i G45V": the supply voltages.
void print_voltages();
// An almanac text file as input: sends it to the receiver.
void send_almanac_file();
// The light, contrast and power-off commands that end a Garmin upload.
void device_commands(const OutputRequest& request);
// A ".BMP" output (the run's current output name): the receiver's display as
// a 16-colour bitmap. A picture that does not arrive whole is not written.
void capture_garmin_display();

}  // namespace tesk
