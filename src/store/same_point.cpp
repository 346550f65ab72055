/*
 * Turns the degrees in a stored record into a point on a sphere and compares two such points by
 * straight distance. stored_place() finds the '!' through identity_end(), parses the two fields
 * after it and hands them to place_of(); same_place() then needs no trigonometry.
 */
#include "store/same_point.h"

#include "base/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tesk {

namespace {
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kRadians = 0.017453292519943295;
}  // namespace

Place place_of(double latitude, double longitude) {
    const double phi = latitude * kRadians, lambda = longitude * kRadians;
    return {kEarthRadiusMetres * std::cos(phi) * std::cos(lambda), kEarthRadiusMetres * std::cos(phi) * std::sin(lambda),
            kEarthRadiusMetres * std::sin(phi)};
}

std::size_t identity_end(std::string_view record) {
    // type;format;ident;comment
    std::size_t at = 0;
    // Steps over type, format and ident, leaving at on the first character of the comment.
    for (int field = 0; field < 3; ++field) {
        at = record.find(';', at);
        if (at == std::string_view::npos) return at;
        ++at;
    }
    // Without a ';' after the comment the search starts at the record's end and gives npos. In
    // "W;0;A;Hi!;d!1;2;" the '!' after "Hi" is passed over.
    return record.find('!', std::min(record.find(';', at), record.size()));
}

namespace {

// A number text as from_chars reads it whole: false when it does not. The
// usual stored degrees ("-12.345678") are plain decimals, read without
// from_chars' general parse.
bool read_whole_number(const char* begin, const char* end, double& value) {
    if (parse_plain_decimal(begin, end, value)) return true;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

bool stored_place(std::string_view record, Place& place) {
    const std::size_t bang = identity_end(record);
    if (bang == std::string_view::npos) return false;
    std::string_view rest = record.substr(bang + 1);
    double degrees[2];
    for (double& value : degrees) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        // Each number needs its closing ';'; on failure place is left untouched.
        if (end == rest.size() || !read_whole_number(rest.data(), rest.data() + end, value)) return false;
        rest.remove_prefix(end + 1);
    }
    place = place_of(degrees[0], degrees[1]);
    return true;
}

bool same_place(const Place& a, const Place& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // Comparing squares saves the root; a distance of exactly kSamePlaceMetres still counts as the
    // same.
    return dx * dx + dy * dy + dz * dz <= kSamePlaceMetres * kSamePlaceMetres;
}

}  // namespace tesk
