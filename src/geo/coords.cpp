#include "geo/coords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "core/settings.h"
#include "geo/datum.h"
#include "geo/text_helpers.h"
#include "geo/utm.h"
#include "store/record.h"

namespace tesk {

CoordinateState coordinates;

namespace {

struct DmmParts {
    double degrees;
    double minutes;  // unrounded, except after a carry
};

// Whole degrees and minutes of |value|. Minutes that the four-decimal print
// would round up to 60.0000 become the next degree instead.
DmmParts split_dmm(double value) {
    const double magnitude = std::fabs(value);
    DmmParts parts{std::floor(magnitude), 0};
    parts.minutes = (magnitude - parts.degrees) * 60.0;
    if (format_text("%07.4f", parts.minutes) == "60.0000") {
        parts.degrees += 1;
        parts.minutes = 0;
    }
    return parts;
}

int16_t clamp_to_int16(double value) {
    if (!(value > std::numeric_limits<int16_t>::min())) return std::numeric_limits<int16_t>::min();
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(value);
}

// Blank-separated words (runs of blanks count as one separator).
std::vector<std::string_view> blank_words(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (words.size() < limit) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

double sum_of_words(std::string_view text, std::initializer_list<double> weights) {
    const auto words = blank_words(text, weights.size());
    double value = 0;
    std::size_t i = 0;
    for (double weight : weights) {
        if (i < words.size()) value += leading_double(words[i]) * weight;
        ++i;
    }
    return value;
}

}  // namespace

const char* format_lat_dmm(double latitude) {
    const char letter = latitude < 0 ? 'S' : 'N';
    const DmmParts parts = split_dmm(latitude);
    coordinates.lat_text = format_text("%c%02.0f %07.4f", letter, parts.degrees, parts.minutes);
    current.lat_hemisphere = letter;
    coordinates.lat_degrees = clamp_to_int16(parts.degrees);
    coordinates.lat_minutes = parts.minutes;
    return coordinates.lat_text.c_str();
}

const char* format_lon_dmm(double longitude) {
    const char letter = longitude < 0 ? 'W' : 'E';
    const DmmParts parts = split_dmm(longitude);
    coordinates.lon_text = format_text("%c%03.0f %07.4f", letter, parts.degrees, parts.minutes);
    current.lon_hemisphere = letter;
    coordinates.lon_degrees = clamp_to_int16(parts.degrees);
    coordinates.lon_minutes = parts.minutes;
    return coordinates.lon_text.c_str();
}

const char* format_position() {
    if (settings.utm_output) {
        const Ellipsoid ellipsoid{datum_pair.selected.a, datum_pair.selected.f};
        const UtmPosition utm = utm_forward(current.latitude, current.longitude, ellipsoid);
        coordinates.position_text = format_text("%s %9.1lf %10.1lf ", utm.zone_text.c_str(), utm.easting, utm.northing);
    } else {
        const std::string latitude = format_lat_dmm(current.latitude);
        coordinates.position_text = format_text("%s %s ", latitude.c_str(), format_lon_dmm(current.longitude));
    }
    return coordinates.position_text.c_str();
}

double parse_coordinate(std::string_view text) {
    switch (coordinates.mode) {
        case CoordinateMode::DMS: return sum_of_words(text, {1.0, 1.0 / 60, 1.0 / 3600});
        case CoordinateMode::DMM: return sum_of_words(text, {1.0, 1.0 / 60});
        case CoordinateMode::DDD:
        case CoordinateMode::UTM: break;
    }
    return leading_double(text);
}

void parse_utm_position(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 24));
    // The band letter follows the zone digits ("10T", "00Z"); a band of A to M
    // (any case) is the southern hemisphere. Without a letter the text is
    // taken as northern.
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) at = text.size();
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    const char band = at < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[at]))) : ' ';
    const bool southern = band >= 'A' && band <= 'Z' && is_southern_band(band);

    const auto words = blank_words(text, 3);
    const long zone = words.size() > 0 ? leading_long(words[0]) : 0;
    const double easting = words.size() > 1 ? leading_double(words[1]) : 0;
    const double northing = words.size() > 2 ? leading_double(words[2]) : 0;

    const Ellipsoid ellipsoid{datum_pair.input.a, datum_pair.input.f};
    const GeoPosition position =
        utm_inverse(static_cast<int>(std::clamp(zone, -1000L, 1000L)), southern, easting, northing, ellipsoid);
    current.latitude = position.latitude;
    current.longitude = position.longitude;
    set_hemispheres();
}

double parse_option_coordinate(std::string_view text) {
    const std::string upper = to_upper(text);
    const double degrees = leading_double(upper);
    const std::size_t d = upper.find('D');
    const double minutes = d == std::string::npos ? 0.0 : leading_double(std::string_view(upper).substr(d + 1));
    const double value = std::fabs(degrees) + minutes * (1.0 / 60);
    // The sign bit, not "< 0": "-0d30" is half a degree south or west.
    return std::signbit(degrees) ? -value : value;
}

}  // namespace tesk
