// Writing the record store into a Lowrance/Eagle receiver: waypoints, routes,
// plot trails and icons, in that order, within the capacities the unit
// reported in its identification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lowrance/lowrance_records.h"
#include "store/session.h"

namespace tesk {

struct OutputRequest;

// The upload of one "-o LWR..." output: plot_trail_number 1-9 sends only the
// first stored track into that trail, waypoint_slot_offset n (LWRSn) puts the
// first waypoint into slot n (1-based). Opens and identifies the unit first.
void lowrance_upload(Session& session, const OutputRequest& request);

// The steps of the upload, each on an identified unit. The waypoint upload
// returns how many stored waypoints it sent (waypoints 1 to that count went
// to the slots from start_slot on); the route upload sends only routes whose
// points are among them.
long lowr_upload_waypoints(long start_slot);
void lowr_upload_routes(long start_slot, long waypoints_sent);
// trail_number: 0 uploads every trail of the unit from the stored tracks in
// turn; 1-9 sends the first stored track into that trail.
void lowr_upload_trails(int trail_number);
void lowr_upload_icons();

// The deltas from one truncated position to the next; a jump larger than a
// 16-bit delta holds becomes as many deltas as it needs, through points on
// the straight line between the two, so that their sum is the jump exactly.
void append_lowr_deltas(int32_t from_northing, int32_t from_easting, int32_t to_northing, int32_t to_easting,
                        std::vector<LowrDelta>& out);

// The checksum a unit keeps in the last slot of a trail buffer: the 32-bit
// wrapping sum of the origin, both pointers and every delta slot read as a
// big-endian 32-bit number.
uint32_t lowr_trail_checksum(int32_t origin_northing, int32_t origin_easting, uint32_t start, uint32_t end,
                             const std::vector<LowrDelta>& deltas);

}  // namespace tesk
