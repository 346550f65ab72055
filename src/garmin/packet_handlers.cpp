#include "garmin/packet_handlers.h"

namespace tesk {

// The handlers of the date/time, position, almanac, voltages, PVT and display
// packets are with their exchanges in garmin_reports.cpp.
//
// The transfers that use these packets are not built yet: a packet that
// arrives is acknowledged by the link layer and otherwise dropped.
void on_transfer_complete() {}
void on_proximity_waypoint() {}
void on_route_header() {}
void on_route_waypoint() {}
void on_route_link() {}
void on_track_point() {}
void on_track_header() {}
void on_waypoint() {}

}  // namespace tesk
