// Universal Transverse Mercator and Universal Polar Stereographic grids on the
// ellipsoid of a datum, and great-circle distances.
//
// The projections are the U.S. Geological Survey series for the transverse
// Mercator and the polar stereographic projections. UTM covers 80 S to 84 N
// (both limits included) in zones 1 to 60 of 6 degrees from 180 W, without
// the Norway and Svalbard exceptions; UPS covers the caps beyond.
#pragma once

#include <string>

namespace tesk {

struct Ellipsoid {
    double a = 6378137.0;
    double f = 0.0033528106647474805;
};

struct UtmPosition {
    std::string zone_text;  // "33U"; "00Z", "00Y" north of 84, "00B", "00A" south of -80
    int zone = 0;           // 1 to 60; 0 for UPS
    char band = 'N';
    double easting = 0;
    double northing = 0;
};

struct GeoPosition {
    double latitude;
    double longitude;
};

// Degrees in; zone text, easting and northing (metres) out.
UtmPosition utm_forward(double latitude, double longitude, const Ellipsoid& ellipsoid);
// Zone 0 is UPS; southern selects the false northing (UTM) or the cap (UPS).
GeoPosition utm_inverse(int zone, bool southern, double easting, double northing, const Ellipsoid& ellipsoid);

// The zone (1 to 60) whose 6-degree strip holds the longitude; 180 is zone 60.
int utm_zone(double longitude);
// The latitude band letter "C" to "X" (without "I" and "O"); X reaches 84 N.
char utm_band(double latitude);
// True for a band letter that marks the southern hemisphere ("M" or earlier).
bool is_southern_band(char band);

// The transverse Mercator series (degrees at the interface; x, y in metres
// before false easting and northing) and the meridian arc (radians in).
struct GridXY {
    double x;
    double y;
};
GridXY tm_forward(double latitude, double longitude, double origin_latitude, double central_meridian, double k0,
                  const Ellipsoid& ellipsoid);
GeoPosition tm_inverse(double x, double y, double origin_latitude, double central_meridian, double k0,
                       const Ellipsoid& ellipsoid);
double meridian_arc(double phi, const Ellipsoid& ellipsoid);
// Polar stereographic with false easting and northing 2000000 m.
GridXY ups_forward(double latitude, double longitude, const Ellipsoid& ellipsoid);
// Latitude unsigned (the caller signs it for the south).
GeoPosition ups_inverse(bool southern, double easting, double northing, const Ellipsoid& ellipsoid);

// Nautical miles on a sphere of 6367.5 km.
double great_circle_distance(double lat1, double lon1, double lat2, double lon2);

}  // namespace tesk
