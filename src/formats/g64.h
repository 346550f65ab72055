// Text listing files (.G64): every waypoint, track point and route point as one
// line in degrees and minutes with a degree sign.
#pragma once

#include "store/session.h"

namespace tesk {

// Writes all waypoints, then all track points, then the routes, to
// run.current_output_name.
void write_listing(Session& session);

}  // namespace tesk
