// Text forms of positions: DMM latitude/longitude, UTM triples, the read forms
// of the native text format and the -c option form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk {

enum class CoordinateMode { UTM, DMS, DMM, DDD };

struct CoordinateState {
    CoordinateMode mode = CoordinateMode::DMM;  // DMM except while a native file is read
    // Left by the DMM formatters for later writers.
    int16_t lat_degrees = 0, lon_degrees = 0;
    double lat_minutes = 0, lon_minutes = 0;
    // The texts returned by the formatters, each valid until its next call.
    std::string lat_text, lon_text, position_text;
};

extern CoordinateState coordinates;

// Back to DMM and empty texts.
void reset_coordinates();

// DMM texts ("N47 36.2540", "W122 19.8930"); buffers owned by each operation.
// Each sets its hemisphere letter of the current record and its degrees and
// minutes fields above. Minutes that would print as 60.0000 are carried into
// the degrees.
const char* format_lat_dmm(double latitude);
const char* format_lon_dmm(double longitude);
// The position of the current record as the text writer puts it on a line
// (25 characters, ending in a blank): DMM, or UTM with -u on the selected datum.
const char* format_position();
// Unsigned decimal degrees of the number after a hemisphere letter (DMS, DMM,
// DDD by the mode; the mode UTM reads it as DDD).
double parse_coordinate(std::string_view text);
// Sets latitude and longitude (and the hemisphere letters) of the current
// record from a UTM triple "ZZB EEEEEEE.E NNNNNNN.N" on the input datum's
// ellipsoid; zone 0 is UPS, a band letter A to M the southern hemisphere.
void parse_utm_position(std::string_view text);
// Signed degrees of the -c form "DDdMM.mmmm".
double parse_option_coordinate(std::string_view text);

}  // namespace tesk
