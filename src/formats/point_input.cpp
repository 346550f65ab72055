/*
 * Turns decoded points into stored waypoints, route points and track points by filling the shared
 * current record and pushing it. Points without a date take the file time saved by
 * begin_point_input, so that call has to come before the first point. A route is opened by
 * begin_input_route, filled point by point and closed by end_point_input. CourseInput sits on top:
 * it holds a course's points until finish makes them a route, or passes them on as a track once
 * they outnumber the route slots.
 */
#include "formats/point_input.h"

#include <cmath>
#include <cstdio>

#include "base/run_state.h"
#include "base/skip_report.h"
#include "base/text_helpers.h"
#include "formats/ozi_common.h"
#include "formats/point_records.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;    // what a stored record's ident keeps
constexpr std::size_t kCommentLength = 80;  // the working record's comment
constexpr int64_t kSecondsPerDay = 86400;
// Course points kept to name the route points they lie on.
constexpr std::size_t kCoursePointsKept = 1000;
constexpr double kSamePosition = 1e-6;  // degrees

// One instance serves every input, so two files cannot be read interleaved. The cached day depends
// on nothing but the seconds given and may therefore outlive a change of file.
struct PointInputState {
    std::string file_time;
    std::string route_name;
    // The date text of the last day converted, so that the points of one
    // day only write their clock.
    int64_t day = 0;
    std::string day_text;
    bool day_valid = false;
};

PointInputState state;

bool position_usable(const PointInput& p) {
    if (position_valid(p.latitude, p.longitude)) return true;
    if (p.line > 0)
        report_skipped("line", p.line, "position out of range");
    else
        count_skipped_record();
    return false;
}

// The record is reused from point to point, so a point without an altitude has to clear the field
// or it would inherit the previous one.
void set_common_fields(CurrentRecord& current, const PointInput& p) {
    CurrentRecord& r = current;
    r.latitude = p.latitude;
    r.longitude = p.longitude;
    set_hemispheres(current);
    assign_text(r.date_text, p.date_text.empty() ? state.file_time : p.date_text);
    if (p.altitude)
        set_altitude(current, *p.altitude);
    else
        clear_altitude(current);
}

void set_waypoint_fields(CurrentRecord& current, const PointInput& p) {
    CurrentRecord& r = current;
    reset_record_details(current);
    r.record_type = 'W';
    // Cut to the comment's length, not the ident's, because the full name may have to serve as the
    // comment below.
    const std::string full_name = record_text(p.name, kCommentLength);
    r.ident = record_text(full_name, kIdentLength);
    r.comment = record_text(p.comment, kCommentLength);
    // A name longer than a stored ident survives as the comment when there is none.
    if (r.comment.empty() && full_name.size() > r.ident.size()) r.comment = full_name;
    // Built after the fallback above, so that the line carries the comment finally chosen.
    r.record_name.assign("W;0;").append(r.ident).append(";").append(r.comment);
    set_common_fields(current, p);
    parse_date_text(current, r.date_text);
}

}  // namespace

bool unix_time_to_date_text(int64_t seconds, std::string& text) {
    // Rounds down, also before 1970: second -1 gives (-1 - 86400 + 1) / 86400 = day -1, and its
    // clock is then 86399, or 23:59:59. Plain division would give day 0 and a negative clock.
    const int64_t day = seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    if (!state.day_valid || state.day != day) {
        if (!unix_seconds_to_text(day * kSecondsPerDay, state.day_text)) return false;
        state.day = day;
        state.day_valid = true;
    }
    const int64_t clock = seconds - day * kSecondsPerDay;
    assign_text(text, state.day_text);
    const int fields[3] = {static_cast<int>(clock / 3600), static_cast<int>(clock / 60 % 60),
                           static_cast<int>(clock % 60)};
    // The clock's digit pairs stand at offsets 11, 14 and 17 of "Www Mmm DD hh:mm:ss YYYY"; the
    // colons between them stay.
    for (int i = 0; i < 3; ++i) {
        text[11 + 3 * i] = static_cast<char>('0' + fields[i] / 10);
        text[12 + 3 * i] = static_cast<char>('0' + fields[i] % 10);
    }
    return true;
}

void begin_point_input(CurrentRecord& current) {
    state.file_time = current.date_text;
    state.route_name.clear();
}

bool store_input_waypoint(CurrentRecord& current, Stores& stores, const PointInput& point) {
    if (!position_usable(point)) return false;
    set_waypoint_fields(current, point);
    stores.in_route = false;
    stores.route_point_index = 0;
    ++stores.records_read;
    push_waypoint(current, stores);
    return true;
}

// The caller states where a segment starts, so the stores' own pending flags are cleared here. The
// point's name and comment are not used.
bool store_input_track_point(CurrentRecord& current, Stores& stores, const PointInput& point, bool segment_start) {
    if (!position_usable(point)) return false;
    CurrentRecord& r = current;
    r.record_type = 'T';
    r.record_name = segment_start ? "N;0;;" : "T;0;;";
    set_common_fields(current, point);
    stores.first_track_point = false;
    stores.new_segment_pending = false;
    ++stores.records_read;
    push_track(current, stores, point.extras);
    return true;
}

void begin_input_route(Stores& stores, int number, const std::string& name) {
    stores.route_number = number;
    stores.route_point_index = 0;
    stores.in_route = true;
    state.route_name = record_text(name, 254);
}

bool store_input_route_point(CurrentRecord& current, Stores& stores, const PointInput& point) {
    if (!position_usable(point)) return false;
    set_waypoint_fields(current, point);
    current.route_name = state.route_name;
    // Counts the record itself, so no count is added here.
    push_route_point_and_waypoint(current, stores);
    return true;
}

void push_route_point_and_waypoint(CurrentRecord& current, Stores& stores) {
    stores.in_route = true;
    ++stores.records_read;
    const std::string name = current.record_name;
    push_route(current, stores);
    current.record_name = name;  // push_route appended the route name to a first point
    push_waypoint(current, stores);
}

void end_point_input(CurrentRecord& current, Stores& stores) {
    stores.in_route = false;
    stores.route_point_index = 0;
    clear_altitude(current);
}

void CourseInput::begin(const char* format) {
    format_ = format;
    name_.clear();
    points_.clear();
    named_.clear();
    is_track_ = false;
    segment_start_ = true;
}

// The start flag drops only when a point is really stored: if the first is out of range, the next
// one opens the segment.
void CourseInput::store_as_track() {
    for (const PointInput& p : points_)
        if (store_input_track_point(current, stores, p, segment_start_)) segment_start_ = false;
    points_.clear();
    is_track_ = true;
}

// With 99 slots, points 1 to 99 are held; point 100 prints the message, sends the 99 to the track
// and follows them. Later points go straight there.
void CourseInput::add_point(const PointInput& point) {
    if (!is_track_ && points_.size() < static_cast<std::size_t>(kRoutePointSlots)) {
        points_.push_back(point);
        return;
    }
    if (!is_track_) {
        std::fprintf(stderr, "%s course '%s' in '%s' has more than %d points: it is read as a track\n", format_,
                     name_.c_str(), run.input_path.c_str(), kRoutePointSlots);
        store_as_track();
    }
    if (store_input_track_point(current, stores, point, segment_start_)) segment_start_ = false;
}

void CourseInput::add_course_point(double latitude, double longitude, const std::string& name) {
    // Matching waits until finish, so course points may arrive before or after the path. Those
    // beyond the limit are dropped without a message.
    if (named_.size() < kCoursePointsKept) named_.push_back({latitude, longitude, name});
}

void CourseInput::finish() {
    // Empty for a course already stored as a track, which thus takes no route number.
    if (!points_.empty()) {
        begin_input_route(stores, first_free_route_number(stores), name_);
        for (PointInput& p : points_) {
            // The first course point within the tolerance on both axes wins; without a match the
            // point keeps its own name.
            for (const NamedPosition& named : named_)
                if (std::fabs(named.latitude - p.latitude) < kSamePosition &&
                    std::fabs(named.longitude - p.longitude) < kSamePosition) {
                    p.name = named.name;
                    break;
                }
            store_input_route_point(current, stores, p);
        }
        end_point_input(current, stores);
    }
    begin(format_);
}

}  // namespace tesk
