// What the readers of activity and flight-log formats (FIT, TCX, IGC) share
// to put the points they decode into the stores: texts made fit for a stored
// record, times as date texts, and one call per waypoint, route point or
// track point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/extras.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

// The date text of seconds since 1970 (UTC), made quickly for the points of
// one day; false outside the years a date text holds.
bool unix_time_to_date_text(int64_t seconds, std::string& text);

// Pushes the current record as the next point of the route being read and,
// with the same name, as a waypoint (counted as one record read).
void push_route_point_and_waypoint(CurrentRecord& current, Stores& stores);

// One point as a reader decoded it.
struct PointInput {
    std::string name;     // waypoints and route points
    std::string comment;
    double latitude = 0, longitude = 0;
    std::string date_text;  // "": the file's time
    std::optional<double> altitude;
    long line = 0;  // where it is in the file, for a report (0: not known)
    // What else the file gives with a track point (measured values, the
    // name of the track it begins); stored with the point.
    RecordExtras extras;
};

// The file's time, for points without a time of their own; taken from the
// current record when the input was opened.
void begin_point_input(CurrentRecord& current);
// False (and the point reported as skipped) when its position is out of range.
bool store_input_waypoint(CurrentRecord& current, Stores& stores, const PointInput& point);
bool store_input_track_point(CurrentRecord& current, Stores& stores, const PointInput& point, bool segment_start);
// Starts route number with its name; the points that follow go into it.
void begin_input_route(Stores& stores, int number, const std::string& name);
bool store_input_route_point(CurrentRecord& current, Stores& stores, const PointInput& point);
// Closes the route being read and forgets the altitude of the last point.
void end_point_input(CurrentRecord& current, Stores& stores);

// The path of a course (FIT, TCX) as it comes. Up to 99 points (a list of
// turns, as receivers take a route) it is held, to become a route named after
// the course whose points take the names of the course points at their
// positions; a longer course is a path to follow and goes on as a track
// segment, with a message (as other programs read courses as tracks).
class CourseInput {
public:
    CourseInput(CurrentRecord& record, Stores& run_stores) : current(record), stores(run_stores) {}
    // A new course of a file of the format named ("FIT", "TCX").
    void begin(const char* format);
    void set_name(std::string_view name) { name_ = name; }
    void add_point(const PointInput& point);
    void add_course_point(double latitude, double longitude, const std::string& name);
    // Stores the points held as a route; afterwards no course is open.
    void finish();

private:
    struct NamedPosition {
        double latitude, longitude;
        std::string name;
    };
    void store_as_track();

    CurrentRecord& current;  // the record the points are stored through
    Stores& stores;
    const char* format_ = "";
    std::string name_;
    std::vector<PointInput> points_;
    std::vector<NamedPosition> named_;
    bool is_track_ = false;
    bool segment_start_ = true;
};

}  // namespace tesk
