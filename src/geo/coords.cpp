#include "geo/coords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "base/run_steps.h"
#include "base/settings.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "geo/utm.h"
#include "store/record.h"

namespace tesk {

CoordinateState coordinates;

void reset_coordinates() { coordinates = CoordinateState{}; }

namespace {
const RunResetStep reset_at_start{&reset_coordinates};
}  // namespace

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
    if (parts.minutes >= 59.9999 && format_text("%.4f", parts.minutes) == "60.0000") {
        parts.degrees += 1;
        parts.minutes = 0;
    }
    return parts;
}

// letter, degrees zero-padded to degree_width ("%0*.0f"), a blank and the
// minutes as "%07.4f"; both values are non-negative here.
void format_dmm_text(std::string& text, char letter, const DmmParts& parts, std::size_t degree_width) {
    // Each number is printed in place and zero-padded in front of it.
    auto pad = [&text](std::size_t at, std::size_t width) {
        if (text.size() - at < width) text.insert(at, width - (text.size() - at), '0');
    };
    text.clear();
    text += letter;
    // Whole degrees below 2^53 print as the integer they are.
    if (parts.degrees < 9007199254740992.0)
        append_int(text, static_cast<long long>(parts.degrees));
    else
        append_fixed(text, parts.degrees, 0);
    pad(1, degree_width);
    text += ' ';
    const std::size_t minutes_at = text.size();
    append_fixed(text, parts.minutes, 4);
    pad(minutes_at, 7);
}

int16_t clamp_to_int16(double value) {
    if (!(value > std::numeric_limits<int16_t>::min())) return std::numeric_limits<int16_t>::min();
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(value);
}

// Up to three blank-separated words (runs of blanks count as one separator).
struct Words {
    std::array<std::string_view, 3> word;
    std::size_t count = 0;
};

Words blank_words(std::string_view text) {
    Words words;
    std::size_t at = 0;
    while (words.count < words.word.size()) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.word[words.count++] = text.substr(at, end - at);
        at = end;
    }
    return words;
}

// The words weighted and added up; a missing word adds nothing.
double sum_of_words(std::string_view text, std::initializer_list<double> weights) {
    const Words words = blank_words(text);
    double value = 0;
    std::size_t i = 0;
    for (double weight : weights) {
        if (i < words.count) value += leading_double(words.word[i]) * weight;
        ++i;
    }
    return value;
}

}  // namespace

const char* format_lat_dmm(CurrentRecord& current, double latitude) {
    const char letter = latitude < 0 ? 'S' : 'N';
    const DmmParts parts = split_dmm(latitude);
    format_dmm_text(coordinates.lat_text, letter, parts, 2);
    current.lat_hemisphere = letter;
    coordinates.lat_degrees = clamp_to_int16(parts.degrees);
    coordinates.lat_minutes = parts.minutes;
    return coordinates.lat_text.c_str();
}

const char* format_lon_dmm(CurrentRecord& current, double longitude) {
    const char letter = longitude < 0 ? 'W' : 'E';
    const DmmParts parts = split_dmm(longitude);
    format_dmm_text(coordinates.lon_text, letter, parts, 3);
    current.lon_hemisphere = letter;
    coordinates.lon_degrees = clamp_to_int16(parts.degrees);
    coordinates.lon_minutes = parts.minutes;
    return coordinates.lon_text.c_str();
}

namespace {

// What read_coordinate adds up for the DMM words of the parts (the degrees
// word is whole; the minutes word has four decimals, read as its digits
// over 10^4), signed as apply_hemispheres signs it.
double dmm_value(double value, const DmmParts& parts) {
    const double minutes = static_cast<double>(rounded_scaled(parts.minutes, 4)) / 1e4;
    double sum = 0;
    sum += parts.degrees * 1.0;
    sum += minutes * (1.0 / 60);
    sum = std::fabs(sum);
    return value < 0 ? -sum : sum;
}

// dmm_latitude and dmm_longitude: the value, and what the formatter leaves.
double dmm_read_back(double value, char& hemisphere, char positive, char negative, int16_t& degrees, double& minutes) {
    const DmmParts parts = split_dmm(value);
    hemisphere = value < 0 ? negative : positive;
    degrees = clamp_to_int16(parts.degrees);
    minutes = parts.minutes;
    return dmm_value(value, parts);
}

}  // namespace

double dmm_latitude(CurrentRecord& current, double latitude) {
    return dmm_read_back(latitude, current.lat_hemisphere, 'N', 'S', coordinates.lat_degrees, coordinates.lat_minutes);
}

double dmm_longitude(CurrentRecord& current, double longitude) {
    return dmm_read_back(longitude, current.lon_hemisphere, 'E', 'W', coordinates.lon_degrees, coordinates.lon_minutes);
}

const char* format_position(CurrentRecord& current) {
    if (settings.utm_output) {
        const Ellipsoid ellipsoid{datum_pair.selected.a, datum_pair.selected.f};
        const UtmPosition utm = utm_forward(current.latitude, current.longitude, ellipsoid);
        coordinates.position_text = format_text("%s %9.1lf %10.1lf ", utm.zone_text.c_str(), utm.easting, utm.northing);
    } else {
        // "%s %s " of the two DMM texts.
        std::string& text = coordinates.position_text;
        text.assign(format_lat_dmm(current, current.latitude));
        text += ' ';
        text += format_lon_dmm(current, current.longitude);
        text += ' ';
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

bool position_valid(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
           std::fabs(longitude) <= 180.0;
}

bool read_coordinate(std::string_view text, double& value) {
    std::size_t most = 1;
    double weights[3] = {1.0, 0.0, 0.0};
    if (coordinates.mode == CoordinateMode::DMM) {
        most = 2;
        weights[1] = 1.0 / 60;
    } else if (coordinates.mode == CoordinateMode::DMS) {
        most = 3;
        weights[1] = 1.0 / 60;
        weights[2] = 1.0 / 3600;
    }
    const Words words = blank_words(text);
    if (words.count == 0 || words.count > most) return false;
    // blank_words takes three words at most: nothing may follow the last one.
    const std::string_view last = words.word[words.count - 1];
    const std::size_t after = static_cast<std::size_t>(last.data() - text.data()) + last.size();
    if (text.find_first_not_of(' ', after) != std::string_view::npos) return false;
    double sum = 0;
    for (std::size_t i = 0; i < words.count; ++i) {
        double word = 0;
        if (!read_decimal(words.word[i], word)) return false;
        sum += word * weights[i];
    }
    value = sum;
    return true;
}

bool coordinate_text_valid(std::string_view text) {
    double value;
    return read_coordinate(text, value);
}

bool utm_text_valid(std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 24));
    const Words words = blank_words(text);
    if (words.count != 3) return false;
    const std::string_view last = words.word[2];
    if (text.find_first_not_of(' ', static_cast<std::size_t>(last.data() - text.data()) + last.size()) !=
        std::string_view::npos)
        return false;
    const std::string_view zone = words.word[0];
    std::size_t digits = 0;
    while (digits < zone.size() && std::isdigit(static_cast<unsigned char>(zone[digits]))) ++digits;
    const bool band_ok = digits == zone.size() ||
                         (digits + 1 == zone.size() && std::isalpha(static_cast<unsigned char>(zone[digits])));
    return digits >= 1 && digits <= 2 && band_ok && is_decimal_text(words.word[1]) && is_decimal_text(words.word[2]);
}

void parse_utm_position(CurrentRecord& current, std::string_view text) {
    text = text.substr(0, std::min<std::size_t>(text.size(), 24));
    // The band letter follows the zone digits ("10T", "00Z"); a band of A to M
    // (any case) is the southern hemisphere. Without a letter the text is
    // taken as northern.
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) at = text.size();
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    const char band = at < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[at]))) : ' ';
    const bool southern = band >= 'A' && band <= 'Z' && is_southern_band(band);

    const Words words = blank_words(text);
    const long zone = words.count > 0 ? leading_long(words.word[0]) : 0;
    const double easting = words.count > 1 ? leading_double(words.word[1]) : 0;
    const double northing = words.count > 2 ? leading_double(words.word[2]) : 0;

    const Ellipsoid ellipsoid{datum_pair.input.a, datum_pair.input.f};
    const GeoPosition position =
        utm_inverse(static_cast<int>(std::clamp(zone, -1000L, 1000L)), southern, easting, northing, ellipsoid);
    current.latitude = position.latitude;
    current.longitude = position.longitude;
    set_hemispheres(current);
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
