// OziExplorer waypoint (.WPT), route (.RTE), track (.PLT) and event (.EVT)
// files. The readers convert positions from the datum the file names on its
// line 2 to WGS-84; the writers always declare "WGS 84".
#pragma once

#include <string>

namespace tesk {

// Each reads run.input_file to its end.
void read_ozi_waypoints();
void read_ozi_routes();
void read_ozi_track();
void read_ozi_events();

// Each writes run.current_output_name.
void write_ozi_waypoints();
void write_ozi_routes();
void write_ozi_track();
void write_ozi_events();

// The waypoint line of the current record, numbered n (without line end).
std::string format_ozi_waypoint(long n);

}  // namespace tesk
