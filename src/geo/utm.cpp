/*
 * Converts latitude and longitude to UTM grid positions and back, with UPS near the poles, and
 * measures great-circle distances. utm_forward picks the projection from the latitude and records
 * UPS as zone 0; utm_inverse picks it from that zone number. Both handle the false origins around
 * tm_forward and tm_inverse, while the UPS functions apply theirs themselves. Positions are passed
 * in degrees, but meridian_arc takes radians. Nothing is kept between calls.
 */
#include "geo/utm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesk {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

constexpr double kUtmScale = 0.9996;
constexpr double kUtmFalseEasting = 500000.0;
constexpr double kUtmFalseNorthingSouth = 10000000.0;
constexpr double kUpsTwiceScale = 1.988;  // 2 * 0.994
constexpr double kUpsFalseOrigin = 2000000.0;

// Both limits still belong to UTM; UPS takes over strictly beyond them.
constexpr double kUtmSouthLimit = -80.0;
constexpr double kUtmNorthLimit = 84.0;

// Band letters from 80 S in steps of 8 degrees; X also takes 80 N to 84 N.
constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";

double eccentricity_squared(const Ellipsoid& ellipsoid) { return 2 * ellipsoid.f - ellipsoid.f * ellipsoid.f; }

// Longitude into [-180, 180]; 180 itself is kept.
double normalize_longitude(double longitude) {
    if (!std::isfinite(longitude)) return 0;
    if (longitude >= -180.0 && longitude <= 180.0) return longitude;
    // 190 gives fmod(370, 360) = 10 and so -170; -190 gives -10, raised to 350, and so 170. fmod
    // keeps the sign of its first argument, hence the correction.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0) wrapped += 360.0;
    return wrapped - 180.0;
}

// Sqrt((1 + e)^(1 + e) (1 - e)^(1 - e)), the polar stereographic constant.
double polar_constant(double e) { return std::sqrt(std::pow(1 + e, 1 + e) * std::pow(1 - e, 1 - e)); }

}  // namespace

int utm_zone(double longitude) {
    const double lambda = normalize_longitude(longitude);
    // 13.4 lies in the strip from 12 to 18 with central meridian 15, and (15 + 183) / 6 = 33. The
    // strips are 6 degrees wide at every latitude.
    const double central_meridian = std::floor(lambda / 6.0) * 6.0 + 3.0;
    const int zone = static_cast<int>(central_meridian + 183.0) / 6;
    // 180 E is the east edge of zone 60, not the start of a zone 61.
    return std::clamp(zone, 1, 60);
}

char utm_band(double latitude) {
    // Written as a negation so that NaN lands here too and does not reach the conversion to int
    // below.
    if (!(latitude >= kUtmSouthLimit)) return kBands[0];
    if (latitude >= 72.0) return 'X';
    // Adding 80 first keeps the value from going negative, so truncation does not merge the bands
    // around the equator: -0.5 gives 79 / 8 = 9, 'M', and 0 gives 10, 'N'.
    const int band = static_cast<int>(std::trunc(latitude + 80.0)) / 8;
    return kBands[std::clamp(band, 0, 19)];
}

// Relies on an upper-case letter. The southern UPS letters A and B pass as well, Y and Z do not.
bool is_southern_band(char band) { return band <= 'M'; }

// Distance along the meridian from the equator to phi (radians), in the unit of ellipsoid.a and
// negative to the south, by a series up to the third power of e2.
double meridian_arc(double phi, const Ellipsoid& ellipsoid) {
    if (phi == 0) return 0;
    const double e2 = eccentricity_squared(ellipsoid);
    const double e4 = e2 * e2, e6 = e4 * e2;
    return ellipsoid.a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
                          (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
                          (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) - (35 * e6 / 3072) * std::sin(6 * phi));
}

// Transverse Mercator by a series in the longitude difference, so accuracy falls away from the
// central meridian; no false origin is added. The difference is not wrapped at 180 degrees.
// utm_forward keeps it within 3 degrees by deriving the zone from the longitude.
GridXY tm_forward(double latitude, double longitude, double origin_latitude, double central_meridian, double k0,
                  const Ellipsoid& ellipsoid) {
    const double phi = latitude * kDegreesToRadians;
    const double lambda = longitude * kDegreesToRadians;
    const double phi0 = origin_latitude * kDegreesToRadians;
    const double lambda0 = central_meridian * kDegreesToRadians;
    const double e2 = eccentricity_squared(ellipsoid);
    const double ep2 = e2 / (1 - e2);
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi), tan_phi = std::tan(phi);

    const double n = ellipsoid.a / std::sqrt(1 - e2 * sin_phi * sin_phi);
    const double t = tan_phi * tan_phi;
    const double q = ep2 * cos_phi * cos_phi;
    const double a = (lambda - lambda0) * cos_phi;
    const double m = meridian_arc(phi, ellipsoid);
    const double m0 = meridian_arc(phi0, ellipsoid);
    const double a2 = a * a, a3 = a2 * a, a4 = a3 * a, a5 = a4 * a, a6 = a5 * a;

    GridXY xy;
    xy.x = k0 * n * (a + (1 - t + q) * a3 / 6 + (5 - 18 * t + t * t + 72 * q - 58 * ep2) * a5 / 120);
    xy.y = k0 * (m - m0 +
                 n * tan_phi *
                     (a2 / 2 + (5 - t + 9 * q + 4 * q * q) * a4 / 24 +
                      (61 - 58 * t + t * t + 600 * q - 330 * ep2) * a6 / 720));
    return xy;
}

GeoPosition tm_inverse(double x, double y, double origin_latitude, double central_meridian, double k0,
                       const Ellipsoid& ellipsoid) {
    const double e2 = eccentricity_squared(ellipsoid);
    const double e4 = e2 * e2, e6 = e4 * e2;
    const double ep2 = e2 / (1 - e2);
    const double m0 = meridian_arc(origin_latitude * kDegreesToRadians, ellipsoid);

    const double m = m0 + y / k0;
    const double mu = m / (ellipsoid.a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256));
    const double root = std::sqrt(1 - e2);
    const double e1 = (1 - root) / (1 + root);
    const double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
    // The footpoint latitude, whose meridian arc equals m. The terms in d below then correct it
    // for the distance from the central meridian.
    const double phi1 = mu + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu) +
                        (21 * e1_2 / 16 - 55 * e1_4 / 32) * std::sin(4 * mu) + (151 * e1_3 / 96) * std::sin(6 * mu) +
                        (1097 * e1_4 / 512) * std::sin(8 * mu);

    const double sin_phi1 = std::sin(phi1), cos_phi1 = std::cos(phi1), tan_phi1 = std::tan(phi1);
    const double c1 = ep2 * cos_phi1 * cos_phi1;
    const double t1 = tan_phi1 * tan_phi1;
    const double w = 1 - e2 * sin_phi1 * sin_phi1;
    const double n1 = ellipsoid.a / std::sqrt(w);
    const double r1 = ellipsoid.a * (1 - e2) / std::pow(w, 1.5);
    const double d = x / (n1 * k0);
    const double d2 = d * d, d3 = d2 * d, d4 = d3 * d, d5 = d4 * d, d6 = d5 * d;

    const double phi = phi1 - (n1 * tan_phi1 / r1) *
                                  (d2 / 2 - (5 + 3 * t1 + 10 * c1 - 4 * c1 * c1 - 9 * ep2) * d4 / 24 +
                                   (61 + 90 * t1 + 298 * c1 + 45 * t1 * t1 - 252 * ep2 - 3 * c1 * c1) * d6 / 720);
    const double lambda = central_meridian * kDegreesToRadians +
                          (d - (1 + 2 * t1 + c1) * d3 / 6 +
                           (5 - 2 * c1 + 28 * t1 - 3 * c1 * c1 + 8 * ep2 + 24 * t1 * t1) * d5 / 120) /
                              cos_phi1;
    return {phi * kRadiansToDegrees, lambda * kRadiansToDegrees};
}

// Uses the absolute latitude, so one formula serves both poles. rho is the grid distance from the
// pole and goes to 0 there, which puts the pole at 2000000, 2000000.
GridXY ups_forward(double latitude, double longitude, const Ellipsoid& ellipsoid) {
    const double phi = std::fabs(latitude) * kDegreesToRadians;
    const double lambda = longitude * kDegreesToRadians;
    const double e = std::sqrt(eccentricity_squared(ellipsoid));
    const double e_sin = e * std::sin(phi);
    const double t = std::tan(kPi / 4 - phi / 2) / std::pow((1 - e_sin) / (1 + e_sin), e / 2);
    const double rho = kUpsTwiceScale * ellipsoid.a * t / polar_constant(e);
    GridXY xy;
    xy.x = kUpsFalseOrigin + rho * std::sin(lambda);
    // Longitude 0 points down the grid from the north pole and up from the south pole.
    xy.y = latitude > 0 ? kUpsFalseOrigin - rho * std::cos(lambda) : kUpsFalseOrigin + rho * std::cos(lambda);
    return xy;
}

// The latitude comes back positive for either pole, and utm_inverse applies the sign. Here
// southern matters only for the longitude.
GeoPosition ups_inverse(bool southern, double easting, double northing, const Ellipsoid& ellipsoid) {
    const double e = std::sqrt(eccentricity_squared(ellipsoid));
    const double x = easting - kUpsFalseOrigin;
    const double y = northing - kUpsFalseOrigin;
    const double rho = std::sqrt(x * x + y * y);
    const double t = rho * polar_constant(e) / (kUpsTwiceScale * ellipsoid.a);
    double phi = kPi / 2 - 2 * std::atan(t);
    // The latitude stands on both sides of the equation, so the spherical estimate is refined
    // until it hardly changes. The limit of 20 rounds ends the loop for input that does not
    // settle, such as NaN.
    for (int i = 0; i < 20; ++i) {
        const double e_sin = e * std::sin(phi);
        const double next = kPi / 2 - 2 * std::atan(t * std::pow((1 - e_sin) / (1 + e_sin), e / 2));
        const double change = std::fabs(next - phi);
        phi = next;
        if (change <= 1e-8 * std::fabs(next)) break;
    }
    // At the pole itself every longitude is the same place; 0 is given.
    double lambda = 0;
    // Without this test the north pole would give atan2(0, -0), which is 180 degrees.
    if (rho > 0) lambda = southern ? std::atan2(x, y) : std::atan2(x, -y);
    return {std::fabs(phi) * kRadiansToDegrees, lambda * kRadiansToDegrees};
}

UtmPosition utm_forward(double latitude, double longitude, const Ellipsoid& ellipsoid) {
    UtmPosition utm;
    const double lambda = normalize_longitude(longitude);
    if (latitude < kUtmSouthLimit || latitude > kUtmNorthLimit) {
        utm.zone = 0;
        // The letter also tells the half of the polar cap: B and Z from longitude 0 eastward, A
        // and Y west of it.
        if (latitude > kUtmNorthLimit)
            utm.band = lambda >= 0 ? 'Z' : 'Y';
        else
            utm.band = lambda >= 0 ? 'B' : 'A';
        const GridXY xy = ups_forward(latitude, lambda, ellipsoid);
        utm.easting = xy.x;
        utm.northing = xy.y;
    } else {
        utm.zone = utm_zone(lambda);
        utm.band = utm_band(latitude);
        const double central_meridian = 6.0 * utm.zone - 183.0;
        const GridXY xy = tm_forward(latitude, lambda, 0, central_meridian, kUtmScale, ellipsoid);
        utm.easting = xy.x + kUtmFalseEasting;
        // + 0.0 turns the -0 of latitude -0 into 0, which prints without a sign.
        utm.northing = xy.y + (latitude < 0 ? kUtmFalseNorthingSouth : 0.0);
    }
    char text[16];
    // The zone is padded to two digits: zone 5 in band Q gives "05Q", a northern polar position
    // "00Y" or "00Z".
    std::snprintf(text, sizeof text, "%02d%c", utm.zone, utm.band);
    utm.zone_text = text;
    return utm;
}

GeoPosition utm_inverse(int zone, bool southern, double easting, double northing, const Ellipsoid& ellipsoid) {
    GeoPosition position;
    if (zone == 0) {
        position = ups_inverse(southern, easting, northing, ellipsoid);
    } else {
        const double central_meridian = 6.0 * zone - 183.0;
        // Turns a southern northing into a distance from the equator, 9999000 into 1000, so that
        // the inverse is worked out as if in the north. The sign is put back below, and southern
        // alone decides the hemisphere.
        if (southern) northing = kUtmFalseNorthingSouth - northing;
        position = tm_inverse(easting - kUtmFalseEasting, northing, 0, central_meridian, kUtmScale, ellipsoid);
        position.latitude = std::fabs(position.latitude);
    }
    // The finite check has to come before normalize_longitude, which would turn an infinite
    // longitude into 0 and keep the latitude beside it.
    if (southern) position.latitude = -position.latitude;
    // Grid numbers far outside any zone can overflow the series; such a text
    // gives the position 0, 0 rather than a position that is not a number.
    if (!std::isfinite(position.latitude) || !std::isfinite(position.longitude)) return {0, 0};
    // A zone number beyond 1 to 60 still names a strip of the globe.
    position.longitude = normalize_longitude(position.longitude);
    return position;
}

double great_circle_distance(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = lat1 * kDegreesToRadians, phi2 = lat2 * kDegreesToRadians;
    const double half_dphi = (phi2 - phi1) / 2;
    // Needs no wrapping at 180 degrees, because the sine is squared below: from 179 to -179 the
    // half difference is -179 degrees, which gives the same square as 1 degree.
    const double half_dlambda = (lon2 - lon1) * kDegreesToRadians / 2;
    const double s = std::sin(half_dphi) * std::sin(half_dphi) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(half_dlambda) * std::sin(half_dlambda);
    // Rounding can take the haversine a hair past 1 for antipodal points.
    return 2 * std::asin(std::sqrt(std::clamp(s, 0.0, 1.0))) * 3438.1749460043193;
}

}  // namespace tesk
