// libFuzzer target: arbitrary data bytes as the Garmin record packets of
// every data type (waypoints, route headers, links and points, track
// headers and points, proximity waypoints, end of transfer).
#include <cstddef>
#include <cstdint>

#include "base/messages.h"
#include "app/run.h"
#include "garmin/garmin_records.h"
#include "tests/support/test_session.h"

namespace {

struct RunEnded {};

// Layout helper: the data types of one receiver.
constexpr tesk::GarminLayouts layouts(int waypoint, int route_header, int route_waypoint, int route_link,
                                      int track_header, int track_point, int proximity, int family) {
    tesk::GarminLayouts l;
    l.waypoint = waypoint;
    l.route_header = route_header;
    l.route_waypoint = route_waypoint;
    l.route_link = route_link;
    l.track_header = track_header;
    l.track_point = track_point;
    l.proximity = proximity;
    l.product_family = family;
    return l;
}

// Each input's first byte picks one receiver.
constexpr tesk::GarminLayouts kReceivers[] = {
    layouts(100, 200, 100, -1, -1, 300, 400, 0),   layouts(103, 201, 103, -1, -1, 300, 403, 1),
    layouts(104, 201, 104, -1, -1, 300, 102, 0),   layouts(107, 201, 107, -1, -1, 300, 101, 0),
    layouts(108, 202, 108, 210, 310, 301, 403, 0), layouts(109, 202, 109, 210, 312, 302, 400, 0),
    layouts(110, 202, 110, 210, 311, 301, 450, 0), layouts(150, 201, 150, -1, -1, 300, 450, 0),
    layouts(151, 201, 151, -1, -1, 300, 152, 0),   layouts(154, 201, 155, -1, -1, 300, 152, 0),
    layouts(105, 201, 105, -1, -1, 300, 400, 0),   layouts(106, 201, 106, 210, 310, 301, 400, 0),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tesk;
    if (size < 2) return 0;
    reset_run_state();
    reset_garmin_transfer_state();
    set_terminate_hook([](int) { throw RunEnded{}; });
    garmin_transfer.layouts = kReceivers[data[0] % (sizeof kReceivers / sizeof kReceivers[0])];
    begin_route_download();
    begin_track_download();
    // The rest: packets of one length byte, one kind byte and their data.
    std::size_t at = 1;
    try {
        while (at + 2 <= size) {
            const std::size_t length = data[at];
            const uint8_t kind = data[at + 1];
            at += 2;
            const std::size_t n = length < size - at ? length : size - at;
            const PacketView packet(data + at, n);
            at += n;
            switch (kind % 8) {
                case 0: on_waypoint_packet(current, stores, packet, false); break;
                case 1: on_waypoint_packet(current, stores, packet, true); break;
                case 2: on_route_header_packet(current, stores, packet); break;
                case 3: on_route_link_packet(packet); break;
                case 4: on_track_header_packet(packet); break;
                case 5: on_track_point_packet(current, stores, packet); break;
                case 6: on_proximity_packet(current, stores, packet); break;
                case 7: on_transfer_complete_packet(packet); break;
            }
        }
        end_track_download();
    } catch (const RunEnded&) {
        // A store limit or an unknown layout ends a run; that is an answer too.
    }
    set_terminate_hook(nullptr);
    return 0;
}
