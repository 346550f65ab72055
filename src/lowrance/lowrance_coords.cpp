/*
 * Converts between degrees and whole metres on a spherical Mercator grid, where longitude is a
 * plain scale and latitude goes through an exponential or a logarithm.
 */
#include "lowrance/lowrance_coords.h"

#include <cmath>
#include <limits>

namespace tesk {

namespace {

constexpr double kSphereRadius = 6356752.3142;
constexpr double kInverseRadius = 1.5731303511168036e-07;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kMetresPerDegree = 110946.25761655909;  // radius times pi/180

// The range tests precede the cast because casting an out-of-range double to int32_t is undefined;
// NaN gives 0.
int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);  // toward zero
}

}  // namespace

double LowrToLat(int32_t northing) {
    return (2.0 * std::atan(std::exp(northing * kInverseRadius)) - kHalfPi) * kDegreesPerRadian;
}

double LowrToLon(int32_t easting) { return easting * kInverseRadius * kDegreesPerRadian; }

// At -90 the tangent is 0 and its logarithm minus infinity, which becomes the lowest int32_t.
int32_t LatToLowr(double latitude) {
    return truncate_to_int32(kSphereRadius * std::log(std::tan((latitude * kRadiansPerDegree + kHalfPi) * 0.5)));
}

// One degree is 110946.257 metres and gives 110946; -1 gives -110946.
int32_t LonToLowr(double longitude) { return truncate_to_int32(longitude * kMetresPerDegree); }

}  // namespace tesk
