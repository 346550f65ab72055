// What the Garmin receiver is and speaks: its product data, the protocols and
// data types it uses (from its protocol array, or from the built-in table of
// receivers that send none), and the request codes that follow from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesk {

struct ProductInfo {
    int product_id = 0;
    int software_version = 0;  // version x 100
    std::string description;
    std::vector<std::string> further_strings;
    int product_family = 0;    // used by the waypoint decoder and encoder
};

// -1 wherever the receiver does not support a protocol.
struct ProtocolSet {
    int physical = 0;
    int command = -1;
    int waypoint_transfer = -1, waypoint_data = -1;
    int route_transfer = -1, route_header = -1, route_waypoint = -1;
    int track_transfer = -1, track_data = -1;
    // Receivers with track headers (A301, A302) announce the header type
    // first (it is track_data, as listed) and the point type after it.
    int track_header = -1, track_point = -1;
    int route_link = -1;  // A201 and later: the link between route points
    int proximity_transfer = -1, proximity_data = -1;
    int almanac_transfer = -1, almanac_data = -1;
    int date_time_transfer = -1, date_time_data = -1;
    int position_transfer = -1, position_data = -1;
    int pvt_transfer = -1, pvt_data = -1;
    bool from_protocol_array = false;  // a protocol array arrived
};
// The link protocol is garmin_link.link_protocol (the dispatch reads it).

// Requests of the command protocols A010 and A011.
enum class GarminCommand {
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
};

struct GarminIdentity {
    ProductInfo product;
    ProtocolSet protocols;
    bool use_a011_codes = false;  // request codes from the A011 column
    uint8_t records_pid = 27;     // Records packet opening an upload: 27 under L001, 35 under L002
};

extern GarminIdentity garmin_identity;

// The command code of a request under the receiver's command protocol.
unsigned command_code(GarminCommand command);
// Sends a command packet (identifier 10 or 11, size 2, the code) with the
// label of the traffic log.
void send_command(GarminCommand command, const char* label);

// Opens the port for a Garmin receiver (9600 baud unless -6) and identifies
// the receiver, once per run.
void open_garmin_device();

// Runs the identification: abort, product request, product data, protocol
// array or the built-in table.
void identify_garmin();

// Chooses the protocols from the built-in table by product and version; an
// unknown receiver ends the run with exit code 10.
void select_from_table();

// Product family of a product identifier (0 for most).
int product_family(int product_id);

// The -i G45D and -i G45J listings.
void print_product();
void print_protocols();

void reset_garmin_identity();

}  // namespace tesk
