// TCX files (.TCX, Garmin Training Center XML v2): activities and courses.
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file as a stream: the trackpoints of every activity lap
// become track points (each lap and each track in it a segment; points
// without a position, indoors, are passed over); a course of up to 99
// trackpoints becomes a route named after the course (a longer one a track),
// its course points waypoints. A file that is not well-formed is reported
// with the parser's message, line and column; what came before stays.
void read_tcx(Session& session);

// Writes the track as one activity (a lap per segment) and every route as a
// course with a course point for each named point, to run.current_output_name.
void write_tcx(Session& session);

}  // namespace tesk
