// FIT files (.FIT) of fitness devices and cycling computers: activities and
// courses on input, courses on output.
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file as a stream: record messages become track points (a
// timer stop or a lap starts a new segment), course points and saved
// locations waypoints; the points of a course of up to 99 points become a
// route named after the course (a longer course is kept as a track). A
// damaged file (cut short, bad sizes, a wrong CRC) is reported; what was read
// before the damage stays in the store and the run ends with the
// damaged-input exit code.
void read_fit(Session& session);

// Writes the first stored route (or, without routes, the track) as a FIT
// course to run.current_output_name: file id, course, lap, timer events,
// one record per point and a course point for every named route point.
void write_fit(Session& session);

}  // namespace tesk
