// Universal Transverse Mercator and Universal Polar Stereographic grids on the
// ellipsoid of a datum, and great-circle distances.
#pragma once

#include <string>

namespace tesk {

struct Ellipsoid {
    double a = 6378137.0;
    double f = 0.0033528106647474805;
};

struct UtmPosition {
    std::string zone_text;  // "33U", "00Z"
    double easting = 0;
    double northing = 0;
};

UtmPosition utm_forward(double latitude, double longitude, const Ellipsoid& ellipsoid);
struct GeoPosition {
    double latitude;
    double longitude;
};
GeoPosition utm_inverse(int zone, bool southern, double easting, double northing, const Ellipsoid& ellipsoid);
// Nautical miles on a sphere of 6367.5 km.
double great_circle_distance(double lat1, double lon1, double lat2, double lon2);

}  // namespace tesk
