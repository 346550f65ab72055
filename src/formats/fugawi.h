// Fugawi waypoint files (.FWP, comma-separated text) and track files (.TRK,
// binary records of 29 bytes). Positions are WGS-84 both ways.
#pragma once

#include <cstdint>
#include <string>
#include "store/session.h"

namespace tesk {

// Each reads run.input_file to its end.
void read_fwp(Session& session);
void read_trk(Session& session);

// The line is a waypoint line of an .FWP file: its third and fourth fields
// are a latitude and longitude as decimal numbers, in range. Content
// detection takes a file for Fugawi only when its first line is one.
bool fwp_line_is_record(std::string line);

// Each writes run.current_output_name.
void write_fwp(Session& session);
void write_trk(Session& session);

// A number printed with "%lf" without the zeros at either end: 47.500000
// gives "47.5", 10.000000 "10." and 0.000000 ".".
std::string fwp_number(double value);

// The .TRK time of seconds since 1970: days counted so that 1970-01-01 00:00
// UTC is 719163.0, the time of day as the fraction.
double trk_day_value(int64_t unix_seconds);

}  // namespace tesk
