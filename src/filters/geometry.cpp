#include "filters/geometry.h"

#include <algorithm>
#include <cmath>

#include "geo/datum.h"

namespace tesk {

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180.0;
constexpr double kMeanRadius = 6371008.8;  // metres, the mean earth radius
constexpr double kE2 = kWgs84F * (2 - kWgs84F);

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// A chord through the earth as the arc above it.
double chord_to_arc(double chord) {
    const double half = std::min(1.0, chord / (2 * kMeanRadius));
    return 2 * kMeanRadius * std::asin(half);
}

Vec3 unit_vector(double latitude, double longitude) {
    const double phi = latitude * kRadians, lambda = longitude * kRadians;
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

}  // namespace

Vec3 to_ecef(double latitude, double longitude) {
    const double phi = latitude * kRadians, lambda = longitude * kRadians;
    const double s = std::sin(phi), c = std::cos(phi);
    const double n = kWgs84A / std::sqrt(1 - kE2 * s * s);
    return {n * c * std::cos(lambda), n * c * std::sin(lambda), n * (1 - kE2) * s};
}

double surface_distance(double lat1, double lon1, double lat2, double lon2) {
    return chord_to_arc(norm(minus(to_ecef(lat1, lon1), to_ecef(lat2, lon2))));
}

double cross_track_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
    return PathDistance::distance(PathDistance(a, b).key(p));
}

// The key is a height above the path's plane: the height itself where p lies
// between the ends, else the height that has the same arc as the chord to
// the nearer end (c * sqrt(1 - (c / 2R)^2)).
PathDistance::PathDistance(const Vec3& a, const Vec3& b) : a_(a), b_(b), n_(cross(a, b)) {
    const double length = norm(n_);
    degenerate_ = length < 1e-3 * norm(a);  // a and b (almost) one point
    if (degenerate_) return;
    n_ = {n_.x / length, n_.y / length, n_.z / length};
    // p lies between a and b when it is on the inner side of both planes
    // through the earth's centre, a (or b) and the normal of the path:
    // (a x p).n = p.(n x a) and (p x b).n = p.(b x n).
    after_a_ = cross(n_, a_);
    before_b_ = cross(b_, n_);
}

double PathDistance::key(const Vec3& p) const {
    if (!degenerate_ && dot(p, after_a_) >= 0 && dot(p, before_b_) >= 0) return std::fabs(dot(p, n_));
    const Vec3 da = minus(p, a_), db = minus(p, b_);
    const double c2 = std::min(dot(da, da), dot(db, db));
    const double q = c2 / (4 * kMeanRadius * kMeanRadius);
    return std::sqrt(c2 * std::max(0.0, 1 - q));
}

double PathDistance::distance(double key) { return kMeanRadius * std::asin(std::min(1.0, key / kMeanRadius)); }

void interpolate_position(double lat1, double lon1, double lat2, double lon2, double f, double& lat, double& lon) {
    const Vec3 a = unit_vector(lat1, lon1), b = unit_vector(lat2, lon2);
    const double omega = std::acos(std::clamp(dot(a, b), -1.0, 1.0));
    double wa = 1 - f, wb = f;
    if (omega > 1e-12) {
        wa = std::sin((1 - f) * omega) / std::sin(omega);
        wb = std::sin(f * omega) / std::sin(omega);
    }
    const Vec3 v{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
    lat = std::atan2(v.z, std::hypot(v.x, v.y)) / kRadians;
    lon = std::atan2(v.y, v.x) / kRadians;
    // Keep the longitude of a pole as the path had it.
    if (std::hypot(v.x, v.y) < 1e-15) lon = f < 0.5 ? lon1 : lon2;
}

}  // namespace tesk
