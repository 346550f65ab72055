/*
 * Gathers figures for each route and track in one pass over the points and writes them as plain
 * text or JSON. The builder takes points in store order: a point either opens a new line or
 * extends the last one, and the leg from the previous point adds length, time and climb. Both
 * writers work from the finished result and leave out times or altitudes unless every point of the
 * line had them. Distances stay in metres and speeds in metres per second until they are printed.
 */
#include "filters/stats.h"

#include <algorithm>
#include <cmath>

#include "base/output.h"
#include "base/io.h"
#include "filters/geometry.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"

namespace tesk {

// Points must arrive in line order, because each one is measured against the point put just before
// it. Route points have to come before the waypoints, since a waypoint is left out only if its
// name has already been seen in a route.
void StatisticsBuilder::put(FilterPoint& p) {
    if (p.kind == PointKind::waypoint) {
        // A waypoint that is also a route point is counted with its route only.
        if (!route_point_names_.count(p.name)) ++result_.waypoints;
        have_previous_ = false;
        return;
    }
    auto& lines = result_.lines;
    // A change of kind opens a line even without line_start, so route and track points never share
    // one. Routes keep their stored number, while tracks are numbered as they arrive.
    if (p.line_start || lines.empty() || lines.back().kind != p.kind) {
        LineStatistics line;
        line.kind = p.kind;
        line.number = p.kind == PointKind::route ? p.route_number : ++tracks_;
        line.name = p.route_name;
        line.has_time = p.has_time;
        line.start = line.end = p.time;
        line.has_altitude = p.has_altitude;
        line.south = line.north = p.latitude;
        line.west = line.east = p.longitude;
        lines.push_back(std::move(line));
        // Without this the first leg would run from the end of the preceding line.
        have_previous_ = false;
    }
    if (p.kind == PointKind::route) route_point_names_.insert(p.name);
    LineStatistics& s = lines.back();
    ++s.points;
    s.south = std::min(s.south, p.latitude);
    s.north = std::max(s.north, p.latitude);
    s.west = std::min(s.west, p.longitude);
    s.east = std::max(s.east, p.longitude);
    // One point without a time clears the flag for the rest of the line, so start and end are
    // reported only when they cover all its points. Altitude follows the same rule below.
    if (!p.has_time) s.has_time = false;
    if (s.has_time) {
        s.start = std::min(s.start, p.time);
        s.end = std::max(s.end, p.time);
    }
    if (!p.has_altitude) s.has_altitude = false;
    // A segment break is a gap: no distance, time or climb across it.
    if (have_previous_ && !p.segment_start) {
        const FilterPoint& a = previous_;
        const double d = surface_distance(a.latitude, a.longitude, p.latitude, p.longitude);
        s.length += d;
        // Equal or backward times give no speed, which also keeps dt above zero. The leg still
        // counts towards the length. For example, 30 m in 10 s is 3 m/s, and the 10 s count as
        // moving if that reaches kMovingSpeed.
        if (a.has_time && p.has_time && p.time > a.time) {
            const double dt = static_cast<double>(p.time - a.time);
            const double speed = d / dt;
            if (speed >= kMovingSpeed) s.moving_time += dt;
            s.max_speed = std::max(s.max_speed, speed);
        }
        if (a.has_altitude && p.has_altitude) {
            // Climb and descent are both sums of positive amounts: altitudes 100, 120, 110 give a
            // climb of 20 and a descent of 10.
            const double rise = p.altitude - a.altitude;
            if (rise > 0) s.climb += rise;
            else s.descent -= rise;
        }
    }
    // Copies just the fields the next leg reads, so no strings are copied per point.
    previous_.latitude = p.latitude;
    previous_.longitude = p.longitude;
    previous_.has_time = p.has_time;
    previous_.time = p.time;
    previous_.has_altitude = p.has_altitude;
    previous_.altitude = p.altitude;
    have_previous_ = true;
}

StoreStatistics store_statistics(Stores& stores) {
    StatisticsBuilder builder;
    read_store(stores, builder);
    return builder.take();
}

// Rounds to whole seconds before splitting, so 59.6 becomes 0:01:00 and not 0:00:60. Hours are not
// wrapped into days.
std::string hours_text(double seconds) {
    const auto s = static_cast<long long>(std::llround(seconds));
    return format_text("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// "2003-06-14T09:02:10Z"
std::string iso_time(int64_t time) {
    int64_t days = time / 86400, rest = time % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest. For -1 this
    // gives day -1 and 86399 seconds, that is 23:59:59 of the day before.
    if (rest < 0) rest += 86400, --days;
    // The offset, in whole days, moves the count from 1970 to the epoch of the day numbers.
    const CalendarDate d = date_from_day_number(static_cast<int32_t>(days - kUnixToGarminOffset / 86400));
    std::string text;
    append_iso_time_text(text, d.year, d.month, d.day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                         static_cast<int>(rest % 60));
    return text;
}

namespace {

const char* kind_word(PointKind kind) { return kind == PointKind::route ? "Route" : "Track"; }

void json_string(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += format_text("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Writes its own leading comma, so it can't be used for the first member of an object.
void json_number(std::string& out, const char* key, double value, int decimals) {
    out += format_text(", \"%s\": ", key);
    append_fixed(out, value, decimals);
}

}  // namespace

void print_statistics(std::FILE* out, const StoreStatistics& st) {
    std::fprintf(out, "Waypoints: %lld\n", st.waypoints);
    for (const LineStatistics& s : st.lines) {
        std::fprintf(out, "%s %d%s%s\n", kind_word(s.kind), s.number, s.name.empty() ? "" : ": ", s.name.c_str());
        std::fprintf(out, "  points     %lld\n", s.points);
        std::fprintf(out, "  length     %.3f km\n", s.length / 1000);
        if (s.has_time) {
            std::fprintf(out, "  start      %s\n", iso_time(s.start).c_str());
            std::fprintf(out, "  duration   %s\n", hours_text(s.duration()).c_str());
            std::fprintf(out, "  moving     %s\n", hours_text(s.moving_time).c_str());
            // Metres per second times 3.6 are km/h: 2.5 m/s prints as 9.0.
            std::fprintf(out, "  average    %.1f km/h (moving)\n", s.average_speed() * 3.6);
            std::fprintf(out, "  maximum    %.1f km/h\n", s.max_speed * 3.6);
        }
        if (s.has_altitude) std::fprintf(out, "  climb      %.0f m, descent %.0f m\n", s.climb, s.descent);
        std::fprintf(out, "  box        %.6f,%.6f to %.6f,%.6f (S,W to N,E)\n", s.south, s.west, s.north, s.east);
    }
}

// Members that depend on times or altitudes are absent, not null, when the line lacks them, so
// readers must treat them as optional.
std::string statistics_json(const StoreStatistics& st) {
    std::string out = format_text("{\"waypoints\": %lld, \"lines\": [", st.waypoints);
    bool first = true;
    for (const LineStatistics& s : st.lines) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += format_text("{\"kind\": \"%s\", \"number\": %d, \"name\": ", s.kind == PointKind::route ? "route" : "track",
                           s.number);
        json_string(out, s.name);
        out += format_text(", \"points\": %lld", s.points);
        json_number(out, "length_m", s.length, 1);
        if (s.has_time) {
            out += ", \"start\": \"" + iso_time(s.start) + "\", \"end\": \"" + iso_time(s.end) + "\"";
            json_number(out, "duration_s", s.duration(), 0);
            json_number(out, "moving_time_s", s.moving_time, 0);
            json_number(out, "average_speed_mps", s.average_speed(), 3);
            json_number(out, "max_speed_mps", s.max_speed, 3);
        }
        if (s.has_altitude) {
            json_number(out, "climb_m", s.climb, 1);
            json_number(out, "descent_m", s.descent, 1);
        }
        // The order is south, west, north, east, with latitude first.
        out += ", \"bbox\": [";
        append_fixed(out, s.south, 6);
        out += ", ";
        append_fixed(out, s.west, 6);
        out += ", ";
        append_fixed(out, s.north, 6);
        out += ", ";
        append_fixed(out, s.east, 6);
        out += "]}";
    }
    out += "\n]}\n";
    return out;
}

void write_statistics_json(Session& session) {
    Stores& stores = session.stores;
    Output out;
    // If the output can't be opened, it returns before the store is read.
    if (!open_output(out)) return;
    const std::string text = statistics_json(store_statistics(stores));
    out.write(text.data(), text.size());
    out.close();
}

}  // namespace tesk
