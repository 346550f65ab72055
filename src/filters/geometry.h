// Distances and positions on the WGS-84 ellipsoid for the filters and the
// statistics. Positions become earth-centred cartesian vectors, in which
// neither the antimeridian nor the poles need special cases.
#pragma once

namespace tesk {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// The earth-centred, earth-fixed position (metres) of a point on the ellipsoid.
Vec3 to_ecef(double latitude, double longitude);
// Distance in metres between two positions along the surface (great circle on
// the sphere of the mean earth radius, scaled from the ellipsoid's chord).
double surface_distance(double lat1, double lon1, double lat2, double lon2);
// Distance in metres of p from the path a to b on the surface: from the great
// circle through them where p lies between them, else from the nearer end.
double cross_track_distance(const Vec3& p, const Vec3& a, const Vec3& b);
// cross_track_distance from one path to many points: what depends on the
// path alone is worked out once. key() is a value that grows with the
// distance (cheaper to find the largest by); distance() turns it into metres.
class PathDistance {
public:
    PathDistance(const Vec3& a, const Vec3& b);
    double key(const Vec3& p) const;
    static double distance(double key);

private:
    Vec3 a_, b_, n_, after_a_, before_b_;
    bool degenerate_;
};

// The position a fraction f (0 to 1) of the way from 1 to 2 along the great circle.
void interpolate_position(double lat1, double lon1, double lat2, double lon2, double f, double& lat, double& lon);

}  // namespace tesk
