// OziExplorer waypoint (.WPT), route (.RTE), track (.PLT) and event (.EVT)
// files. The readers convert positions from the datum the file names on its
// line 2 to WGS-84; the writers always declare "WGS 84".
#pragma once

#include <string>
#include "store/session.h"

namespace tesk {

// Each reads run.input_file to its end.
void read_ozi_waypoints(Session& session);
void read_ozi_routes(Session& session);
void read_ozi_track(Session& session);
void read_ozi_events(Session& session);

// Each writes run.current_output_name.
void write_ozi_waypoints(Session& session);
void write_ozi_routes(Session& session);
void write_ozi_track(Session& session);
void write_ozi_events(Session& session);

// The waypoint line of the current record, numbered n (without line end).
std::string format_ozi_waypoint(long n);

}  // namespace tesk
