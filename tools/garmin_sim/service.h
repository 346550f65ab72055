// What the simulated receiver answers besides its identification: each
// service (record transfers, reports, device commands) sees the host's
// requests and its other packets; the receiver asks its services in the
// order they were added, and the first that takes a packet answers it.
#pragma once

#include "garmin_sim/frame.h"

namespace garmin_sim {

class Receiver;

// Requests the host makes with a command packet.
enum class Command {
    abort_transfer,
    send_almanac,
    send_position,
    send_proximity,
    send_routes,
    send_time,
    send_track,
    send_waypoints,
    power_off,
    send_voltages,
    send_display,
    start_pvt,
    stop_pvt,
    unknown,
};

// The command a code means under command protocol A010 or A011.
Command command_from_code(int command_protocol, unsigned code);

class Service {
public:
    virtual ~Service() = default;
    // A request of the host (already acknowledged): queue the answer with
    // receiver.queue(). False when this service does not answer it.
    virtual bool on_request(Receiver& receiver, Command command) = 0;
    // A packet of the host that is no command (already acknowledged).
    virtual bool on_host_packet(Receiver& receiver, const Packet& packet) = 0;
};

}  // namespace garmin_sim
