// Text forms of positions: DMM latitude/longitude, UTM triples, the read forms
// of the native text format and the -c option form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;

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
const char* format_lat_dmm(CurrentRecord& current, double latitude);
const char* format_lon_dmm(CurrentRecord& current, double longitude);
// The signed degrees that the DMM text of format_lat_dmm (format_lon_dmm)
// reads back as in the DMM mode: whole degrees plus the minutes rounded to
// four decimals, over 60, with the sign of the hemisphere letter (a value
// that rounds to 0 keeps its sign, -0). Computed without the text, with the
// same side effects as the formatter but for the text itself.
double dmm_latitude(CurrentRecord& current, double latitude);
double dmm_longitude(CurrentRecord& current, double longitude);
// The position of the current record as the text writer puts it on a line
// (25 characters, ending in a blank): DMM, or UTM with -u on the selected datum.
const char* format_position(CurrentRecord& current);
// Unsigned decimal degrees of the number after a hemisphere letter (DMS, DMM,
// DDD by the mode; the mode UTM reads it as DDD).
double parse_coordinate(std::string_view text);
// Sets latitude and longitude (and the hemisphere letters) of the current
// record from a UTM triple "ZZB EEEEEEE.E NNNNNNN.N" on the input datum's
// ellipsoid; zone 0 is UPS, a band letter A to M the southern hemisphere.
void parse_utm_position(CurrentRecord& current, std::string_view text);
// A latitude and longitude that a native line can carry: finite, within
// 90 and 180 degrees.
bool position_valid(double latitude, double longitude);
// The number after a hemisphere letter has the form of the mode: blank-
// separated decimal numbers, at most two for DMM, three for DMS, one for DDD.
bool coordinate_text_valid(std::string_view text);
// Checks and converts in one step: the value parse_coordinate gives, when the
// text has the form coordinate_text_valid asks for; false otherwise.
bool read_coordinate(std::string_view text, double& value);
// A UTM triple: zone digits with or without a band letter, easting, northing.
bool utm_text_valid(std::string_view text);
// Signed degrees of the -c form "DDdMM.mmmm".
double parse_option_coordinate(std::string_view text);

}  // namespace tesk
