// Comma-separated files (.CSV): waypoints, track points and icons under a
// datum line, positions as latitude/longitude or UTM in the named datum.
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file to its end; its datum line names the datum of the
// positions that follow, which are converted to WGS-84 for the store.
void read_csv(Session& session);
// Writes run.current_output_name: the datum line (the selected datum), then
// every waypoint, track point and icon converted to that datum.
void write_csv(Session& session);

}  // namespace tesk
