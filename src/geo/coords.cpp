#include "geo/coords.h"

#include "geo/text_helpers.h"

namespace tesk {

CoordinateState coordinates;

const char* format_lat_dmm(double) { return ""; }
const char* format_lon_dmm(double) { return ""; }
const char* format_position() { return ""; }
double parse_coordinate(std::string_view text) { return leading_double(text); }
void parse_utm_position(std::string_view) {}
double parse_option_coordinate(std::string_view text) { return leading_double(text); }

}  // namespace tesk
