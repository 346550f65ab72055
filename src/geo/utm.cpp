#include "geo/utm.h"

namespace tesk {

UtmPosition utm_forward(double, double, const Ellipsoid&) { return {}; }
GeoPosition utm_inverse(int, bool, double, double, const Ellipsoid&) { return {0, 0}; }
double great_circle_distance(double, double, double, double) { return 0; }

}  // namespace tesk
