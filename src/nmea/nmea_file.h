// NMEA 0183 logs (.NMEA, .LOG, and any text whose first sentence line
// begins with '$' and a talker): the track of the fixes, WPL waypoints and
// RTE routes in; the stores as GGA + RMC, WPL and RTE sentences out.
#pragma once

#include <cstdio>
#include <string_view>
#include "store/session.h"

namespace tesk {

// Reads run.input_file line by line (a log of any length takes no more
// memory than a short one). Sentences with a wrong checksum, damaged lines
// and, when the log has checksums, sentences without one are skipped and
// counted in one summary line for the file.
void read_nmea(Session& session);
// Writes the stores to run.current_output_name.
void write_nmea(Session& session);

// True when the line is an NMEA sentence's start: '$', a two-letter talker
// (or 'P' and a maker's code) and a three-letter type, then a comma.
bool looks_like_sentence(std::string_view line);

// The characters a line of the native text format begins with.
inline constexpr const char* kTextLineStarts = "#!DEINMZRT;W 0123456789";

// Whether a text file is an NMEA log by its content: after comment lines,
// a sentence, or a line that no native text line begins with followed soon
// by sentences. Reads from the current position; the caller rewinds.
bool is_nmea_log(std::FILE* file);

}  // namespace tesk
