/*
 * Finds a speed the receiver answers at, then fetches and prints its identification.
 * lowr_open_device calls GetLowrID in a loop and changes the port speed after each silent login,
 * with link_state carrying the outcome between the two. lowr_id_answer decodes the record into
 * lowr_state.id, where print_lowr_id reads it.
 */
#include "lowrance/lowrance_ident.h"

#include <cstdio>

#include "base/messages.h"
#include "base/settings.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"

namespace tesk {

namespace {

constexpr long kLowrSpeedCycle[] = {115200, 19200, 57600, 9600, 4800, 2400, 1200};
// More tries than the 7 speeds: a search from 115200 goes round once and then tries 115200, 19200
// and 57600 a second time.
constexpr int kLowrSpeedTries = 10;

}  // namespace

long next_lowr_speed(long speed) {
    const std::size_t n = std::size(kLowrSpeedCycle);
    for (std::size_t i = 0; i < n; ++i)
        if (kLowrSpeedCycle[i] == speed) return kLowrSpeedCycle[(i + 1) % n];
    // A search started at a speed outside the cycle therefore makes all its tries at that speed.
    return speed;
}

void lowr_id_answer(std::span<const uint8_t> data) {
    // A short answer leaves the stored record as it was, and id_received is not set.
    if (!decode_lowr_id(data, lowr_state.id)) {
        report_short_lowr_answer(kGetLowrID, data.size(), kLowrIDRecordSize);
        return;
    }
    lowr_state.id_received = true;
}

void GetLowrID(CurrentRecord& current, Stores& stores) {
    if (link_state.receiver_identified) return;
    // The login's answer says nothing; that it comes at all tells that the
    // speed is right.
    lowr_link.resend_divisor = 3;
    lowr_exchange(current, stores, kGetLowrIDLogin, {}, "GetLowrIDLogin", false);
    // Returning before receiver_identified is set lets lowr_open_device call again at the next
    // speed.
    if (link_state.receiver_silent) return;
    // The speed is now proven, so the identification gets the long waits with re-sends.
    lowr_link.resend_divisor = 1;
    link_state.receiver_silent = false;
    lowr_exchange(current, stores, kGetLowrID, {}, "GetLowrID");
    link_state.receiver_identified = true;
}

void lowr_open_device(CurrentRecord& current, Stores& stores) {
    if (link_state.port_open && link_state.receiver_identified) return;
    long speed = port_speed(kLowranceDefaultSpeed);
    // A port that is already open keeps its speed; the variable then only gives the point from
    // which the cycle goes on.
    if (!link_state.port_open) open_serial_port(settings.port_index, speed);
    for (int failed = 0;;) {
        GetLowrID(current, stores);
        if (!link_state.receiver_silent) return;
        // Counted before the speed changes, so ten silent logins mean nine reopenings.
        if (++failed >= kLowrSpeedTries) {
            std::fputs("Cannot find default port speed.\n", stderr);
            terminate(kExitReceiverSilent);
        }
        speed = next_lowr_speed(speed);
        reopen_serial_port(speed);
    }
}

void print_lowr_id() {
    const LowrIDRecord& id = lowr_state.id;
    std::printf("GPS Is a Lowrance %s\n", lowr_model_name(id.product_number));
    // The stored number is one below the printed one: 0 prints as 1.0.
    std::printf("ProtocolVersion       : %d.0\n", id.protocol_version + 1);
    std::printf("Screentype            : %d\n", id.screen_type);
    std::printf("ScreenWidth           : %d\n", id.screen_width);
    std::printf("ScreenHeight          : %d\n", id.screen_height);
    std::printf("NumOfWaypoints        : %d\n", id.waypoint_count);
    std::printf("NumOfIcons            : %d\n", id.icon_count);
    std::printf("NumOfRoutes           : %d\n", id.route_count);
    std::printf("NumOfWaypointsPerRoute: %d\n", id.waypoints_per_route);
    std::printf("NumOfPlotTrails       : %u\n", id.plot_trail_count);
    std::printf("NumOfIconSym          : %u\n", id.icon_symbol_count);
    std::printf("ScreenRotateAngle     : %u\n", id.screen_rotate_angle);
    std::printf("RunTime               : %ld\n", static_cast<long>(id.run_time));
}

}  // namespace tesk
