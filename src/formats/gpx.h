// GPX 1.1 files (and GPX 1.0 on input): waypoints, routes and tracks as XML,
// the exchange format of today's mapping software and receivers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include "store/session.h"

namespace tesk {

// Reads run.input_file (parsed as a stream, so a track of any length takes
// no more memory than a short one): every wpt becomes a waypoint, every rte
// a route whose points are also waypoints, every trkseg a track segment.
// A file that is not well-formed is reported with the parser's message, line
// and column; what was read before the fault stays in the store.
void read_gpx(Session& session);
// Writes the stores to run.current_output_name as GPX 1.1.
void write_gpx(Session& session);

// The local name (namespace prefix dropped) of the root element of an XML
// file, "" when none is found. Reads from the current position; the caller
// rewinds.
std::string xml_root_element(std::FILE* file);
// Passes over blanks before the XML declaration, which the XML parser
// refuses anywhere but at the very start, leaving the file at the '<'.
void skip_leading_blanks(std::FILE* file);

// A GPX time ("2000-03-07T14:05:09Z", fractions and zone offsets allowed;
// no zone is UTC) as the date text of the same UTC second, fractions dropped.
// False for anything else.
bool gpx_time_to_date_text(std::string_view text, std::string& date_text);

// Forgets what the GPX reader keeps between points (start of a run, tests).
void reset_gpx_state();

}  // namespace tesk
