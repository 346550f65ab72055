#include "garmin/packet_handlers.h"

namespace tesk {

// The transfers that use these packets are not built yet: a packet that
// arrives is acknowledged by the link layer and otherwise dropped.
void on_transfer_complete() {}
void on_date_time() {}
void on_position() {}
void on_proximity_waypoint() {}
void on_route_header() {}
void on_route_waypoint() {}
void on_route_link() {}
void on_almanac() {}
void on_track_point() {}
void on_track_header() {}
void on_waypoint() {}
void on_voltages() {}
void on_pvt() {}
void on_display_data() {}

}  // namespace tesk
