// Lowrance/Eagle positions: northing and easting are whole metres of a Mercator
// projection on a sphere of radius 6356752.3142 m. The factors are the ones the
// receivers' own software uses, so that positions round-trip to the metre.
#pragma once

#include <cstdint>

namespace tesk {

double LowrToLat(int32_t northing);
double LowrToLon(int32_t easting);
// Truncated toward zero; positions beyond the 32-bit range are held at its ends.
int32_t LatToLowr(double latitude);
int32_t LonToLowr(double longitude);

}  // namespace tesk
