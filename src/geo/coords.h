// Text forms of positions: DMM latitude/longitude, UTM triples, the read forms
// of the native text format and the -c option form.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesk {

enum class CoordinateMode { UTM, DMS, DMM, DDD };

struct CoordinateState {
    CoordinateMode mode = CoordinateMode::DMM;  // DMM except while a native file is read
    // Left by the DMM formatters for later writers.
    int16_t lat_degrees = 0, lon_degrees = 0;
    double lat_minutes = 0, lon_minutes = 0;
};

extern CoordinateState coordinates;

// DMM texts ("N47 36.2540", "W122 19.8930"); buffers owned by each operation.
const char* format_lat_dmm(double latitude);
const char* format_lon_dmm(double longitude);
// The position of the current record as the text writer puts it on a line
// (25 characters, ending in a blank): DMM, or UTM with -u on the selected datum.
const char* format_position();
// Unsigned decimal degrees of the number after a hemisphere letter (DMS, DMM, DDD).
double parse_coordinate(std::string_view text);
// Sets latitude and longitude of the current record from a UTM triple on the
// input datum's ellipsoid.
void parse_utm_position(std::string_view text);
// Signed degrees of the -c form "DDdMM.mmmm".
double parse_option_coordinate(std::string_view text);

}  // namespace tesk
