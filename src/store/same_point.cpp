#include "store/same_point.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

bool stored_place(std::string_view record, Place& place) {
    const std::size_t bang = identity_end(record);
    if (bang == std::string_view::npos) return false;
    std::string_view rest = record.substr(bang + 1);
    double degrees[2];
    for (double& value : degrees) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const auto result = std::from_chars(rest.data(), rest.data() + end, value);
        if (result.ec != std::errc() || result.ptr != rest.data() + end || end == rest.size()) return false;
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
