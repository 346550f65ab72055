#include "store/same_point.h"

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

bool same_place(const Place& a, const Place& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz <= kSamePlaceMetres * kSamePlaceMetres;
}

}  // namespace tesk
