// Figures of the routes and tracks in the store: points, length, duration,
// moving time, speeds, climb and descent, bounding box. Printed by --stats,
// written as JSON by a .json output, and open to any part that shows them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "filters/point.h"
#include "filters/store_adapter.h"
#include "store/session.h"

namespace tesk {

// Steps slower than this (metres a second) do not count as moving.
inline constexpr double kMovingSpeed = 0.5;

struct LineStatistics {
    PointKind kind = PointKind::track;
    int number = 0;          // route number; tracks are counted from 1
    std::string name;        // route name
    long long points = 0;
    double length = 0;       // metres, along the points of each segment
    bool has_time = false;   // every point has a time
    int64_t start = 0, end = 0;  // first and last time (seconds since 1970)
    double moving_time = 0;  // seconds of steps at kMovingSpeed or faster
    double max_speed = 0;    // metres a second, between neighbouring points
    bool has_altitude = false;
    double climb = 0, descent = 0;  // metres
    double south = 0, west = 0, north = 0, east = 0;

    double duration() const { return has_time ? static_cast<double>(end - start) : 0; }
    // Over the moving time.
    double average_speed() const { return moving_time > 0 ? length / moving_time : 0; }
};

struct StoreStatistics {
    long long waypoints = 0;
    std::vector<LineStatistics> lines;  // routes, then tracks
};

// Adds up points handed to it line by line (a point that starts a line
// starts a new entry); waypoints that are no route points are counted.
class StatisticsBuilder final : public PointSink {
public:
    void put(FilterPoint& point) override;
    void finish() override {}
    StoreStatistics take() { return std::move(result_); }

private:
    StoreStatistics result_;
    std::set<std::string> route_point_names_;
    int tracks_ = 0;
    bool have_previous_ = false;
    FilterPoint previous_;
};

StoreStatistics store_statistics(Stores& stores);
// Seconds as "h:mm:ss"; a time (seconds since 1970) as "2003-06-14T09:02:10Z".
std::string hours_text(double seconds);
std::string iso_time(int64_t time);
void print_statistics(std::FILE* out, const StoreStatistics& statistics);
std::string statistics_json(const StoreStatistics& statistics);
// The writer of .json outputs: the statistics of the store.
void write_statistics_json(Session& session);

}  // namespace tesk
