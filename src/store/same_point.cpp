#include "store/same_point.h"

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
    for (int field = 0; field < 3; ++field) {
        at = record.find(';', at);
        if (at == std::string_view::npos) return at;
        ++at;
    }
    return record.find('!', std::min(record.find(';', at), record.size()));
}

namespace {

// A number text as from_chars reads it whole: false when it does not. The
// usual stored degrees ("-12.345678", up to 15 digits) are their digits over
// a power of ten, two exact doubles and one correctly rounded division:
// the value from_chars gives, without its general parse.
bool read_whole_number(const char* begin, const char* end, double& value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = begin < end && *begin == '-';
    const char* p = negative ? begin + 1 : begin;
    uint64_t mantissa = 0;
    int whole = 0, decimals = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++whole) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++decimals)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p == end && whole > 0 && (decimals > 0 || end[-1] != '.') && whole + decimals <= 15) {
        const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[decimals];
        value = negative ? -magnitude : magnitude;
        return true;
    }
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
        if (end == rest.size() || !read_whole_number(rest.data(), rest.data() + end, value)) return false;
        rest.remove_prefix(end + 1);
    }
    place = place_of(degrees[0], degrees[1]);
    return true;
}

bool same_place(const Place& a, const Place& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz <= kSamePlaceMetres * kSamePlaceMetres;
}

}  // namespace tesk
