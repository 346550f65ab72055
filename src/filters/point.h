// The point the filters work on: a waypoint, a route point or a track point
// with the few values the filters read and change. It knows nothing of how a
// store keeps its records; the store adapter (store_adapter.h) converts.
#pragma once

#include <cstdint>
#include <string>

namespace tesk {

enum class PointKind : uint8_t { waypoint, route, track };

// Where a point came from in the store: the record text and the values it
// held, so that what no filter changed is written back exactly as it was.
struct PointOrigin {
    PointKind kind = PointKind::waypoint;
    bool first_of_route = false;  // the record also carries the route name
    std::string text;             // empty: a point made by a filter
    double latitude = 0, longitude = 0;
    bool has_time = false;
    int64_t time = 0;
    bool has_altitude = false;
    double altitude = 0;
};

struct FilterPoint {
    PointKind kind = PointKind::track;
    double latitude = 0;   // degrees, north positive, WGS-84
    double longitude = 0;  // degrees, east positive
    bool has_time = false;
    int64_t time = 0;      // seconds since 1970-01-01 00:00:00 UTC
    bool has_altitude = false;
    double altitude = 0;   // metres
    std::string name;      // waypoints and route points; track points have none today
    // The first point of a route or a track, and the first of a track segment
    // (every track start is a segment start).
    bool line_start = false;
    bool segment_start = false;
    // Route points: the route's number (0 to 99; -1 for a route a filter made)
    // and name, on every point of the route.
    int route_number = -1;
    std::string route_name;
    PointOrigin origin;
};

}  // namespace tesk
