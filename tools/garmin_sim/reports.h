// What the simulated receiver reports about itself besides its records: the
// almanac of its 32 satellites, its clock, its position, the stream of
// position-velocity-time records, its supply voltages and a picture of its
// display. It also takes the device commands (backlight, contrast, power
// off), which a receiver does not acknowledge, and keeps a log of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "garmin_sim/frame.h"
#include "garmin_sim/service.h"

namespace garmin_sim {

class Receiver;

struct ReportSettings {
    int almanac_type = 0;          // 500 or 501: a built-in almanac; 0: from the records file
    // The clock, UTC.
    int year = 2000, month = 1, day = 1, hour = 12, minute = 0, second = 0;
    double latitude = 47.6042;     // degrees
    double longitude = -122.3311;
    long pvt_interval_ms = 1000;   // one PVT record a second, as a receiver sends them
    int internal_centivolts = 612;
    int external_centivolts = 1350;
    int display_width = 160;
    int display_height = 100;
    std::string device_log_path;   // device commands received, one packet a line
};

// Options of the simulator's command line and config file for the settings
// above: almanac, clock, position, pvt-interval, voltages, display,
// device-log. False when the name is none of them or the value is bad.
bool apply_report_option(const std::string& name, const std::string& value, ReportSettings& settings);

// The receiver pixel (0 white to 3 black) at column x of display line y
// (0 the top line): every neighbouring pixel, byte and line differs, so a
// test can check where each one ended up.
int display_test_pixel(int x, int y);

class Reports : public Service {
public:
    explicit Reports(ReportSettings settings);

    // A request of the host; false when it is none of these reports (the
    // record transfers answer it then).
    bool on_request(Receiver& receiver, Command command) override;
    bool on_host_packet(Receiver&, const Packet&) override { return false; }

    // A device command of the host: logged and not acknowledged. False for
    // any other packet.
    bool on_unacknowledged(Receiver& receiver, const Packet& packet) override;

    // The PVT stream: when the next record is due (monotonic ms; -1 when
    // none), and sending it.
    int64_t next_due_ms() const override;
    void tick(Receiver& receiver, int64_t now_ms) override;

private:
    void queue_almanac(Receiver& receiver, Command command);
    Packet pvt_record() const;
    void log_device_command(const Packet& packet);

    ReportSettings settings_;
    bool pvt_running_ = false;
    int64_t pvt_due_ms_ = -1;
    long pvt_sent_ = 0;
};

}  // namespace garmin_sim
