// Route catalogue files (.CLG, the "routes.clg" of another navigation program):
// a serialised object archive of named routes ("CRte") holding named points ("CWpt").
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file into the route table; every route point is also stored
// as a waypoint.
void read_clg(Session& session);
// Writes routes 0 to 98 of the route table to run.current_output_name.
void write_clg(Session& session);

}  // namespace tesk
