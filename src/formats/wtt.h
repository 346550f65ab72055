// Waypoint-track files (.WTT): the stored waypoints written as a native text
// track, one track point per waypoint in store order. A waypoint whose comment
// is the word NEW starts a new track segment.
#pragma once

#include "store/session.h"

namespace tesk {

// Writes run.current_output_name; with no waypoints no file is made.
void write_waypoint_track(Session& session);

}  // namespace tesk
