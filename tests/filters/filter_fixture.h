// A small store built point by point, the filters run over it, and what is
// left read back as short texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filters/filters.h"
#include "filters/store_adapter.h"
#include "base/text_helpers.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {

// 2003-06-14 09:00:00 UTC, the time of every fixture point's offset 0.
inline constexpr int64_t kBaseTime = 1055581200;

// Filled in braces by the tests: {1, 2, 60} is a point at latitude 1, longitude 2, 60 seconds
// after the base time, with no altitude and no segment start.
struct TrackPoint {
    double latitude, longitude;
    int64_t seconds;     // after kBaseTime; below -1000000000: no time
    bool new_segment = false;
    double altitude = 1e9;  // 1e9: none
};

// Builds the native text of one track point. {1, 2, 60} gives "T;0;;!1.000000;2.000000;0;1;0;",
// then the time and a semicolon.
inline std::string track_record(const TrackPoint& p) {
    std::string text = p.new_segment ? "N;0;;!" : "T;0;;!";
    append_fixed(text, p.latitude, 6);
    text += ';';
    append_fixed(text, p.longitude, 6);
    text += ";0;1;0;";
    // Without a time the field stays empty but its semicolon is still written, so the fields after
    // it keep their places.
    if (p.seconds > -1000000000) text += record_time_text(kBaseTime + p.seconds);
    text += ';';
    // The exact comparison works because 1e9 has an exact double value and the default is never
    // computed with.
    if (p.altitude != 1e9) {
        text += '@';
        append_altitude(text, p.altitude);
        text += ';';
    }
    return text;
}

// Ident, comment and time stand before the "!", position and the remaining fields after it. Only
// ident, position and time vary between fixture waypoints.
inline std::string waypoint_record(const std::string& ident, double latitude, double longitude, int64_t seconds) {
    std::string text = "W;0;" + ident + ";COMMENT;" + record_time_text(kBaseTime + seconds) + "!";
    append_fixed(text, latitude, 6);
    text += ';';
    append_fixed(text, longitude, 6);
    return text + ";0;0;0;0;2;2;18;1;0;255;;;;;0;0;";
}

// With a null route_name the name field is left out together with its semicolon, not written
// empty. Every route point carries the base time.
inline std::string route_record(const std::string& ident, double latitude, double longitude, const char* route_name) {
    std::string text = "W;0;" + ident + ";;";
    if (route_name) text += std::string(route_name) + ";";
    text += record_time_text(kBaseTime) + "!";
    append_fixed(text, latitude, 6);
    text += ';';
    append_fixed(text, longitude, 6);
    return text + ";0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;";
}

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }
    void TearDown() override { reset_run_for_test(); }

    // -f 0: the tracks go through the temp file.
    void use_temp_file() {
        // Call this before add_track, which chooses between file and memory for each point as it
        // is added. A failed assertion leaves only this helper, and the test goes on.
        stores.track_limit = 0;
        ASSERT_TRUE(open_track_temp_file(stores));
    }

    // Each call starts a new segment, because the first point is marked as a start whatever the
    // caller set. Later points can start further segments themselves.
    void add_track(const std::vector<TrackPoint>& points) {
        bool first = true;
        // Taken by value, so the mark doesn't reach the caller's list.
        for (TrackPoint p : points) {
            if (first) p.new_segment = true;
            first = false;
            std::string text = track_record(p);
            if (stores.tracks_in_file()) {
                write_track_temp_record(stores, text);
            } else {
                stores.tracks.push_back(text);
                // The count is kept beside the vector and must grow with it.
                ++stores.track_count;
            }
        }
    }
    // Points lie on one latitude with their index as longitude: add_route(3, {"A", "B"}) puts A at
    // 10,1 and B at 10,2. Only the first point carries the route name, "R3".
    void add_route(int number, const std::vector<std::string>& idents, double latitude = 10) {
        int index = 0;
        for (const std::string& ident : idents) {
            ++index;
            std::string name(1, 'R');
            name += std::to_string(number);
            stores.routes.set_point(number, index, route_record(ident, latitude, index, index == 1 ? name.c_str() : nullptr));
        }
    }
    void add_waypoint(const std::string& ident, double latitude, double longitude, int64_t seconds = 0) {
        stores.waypoints.push_back(waypoint_record(ident, latitude, longitude, seconds));
    }

    // Queues the filters ("name" or "name=argument"); every one must be taken.
    void apply(const std::vector<std::string>& filters) {
        for (const std::string& f : filters) {
            const std::size_t equals = f.find('=');
            // The split is at the first "=", so "a=b=c" queues filter "a" with argument "b=c". A
            // null result means the filter was accepted; otherwise the returned text goes into the
            // failure message, and the return skips apply_filters.
            const char* expected = queue_filter(f.substr(0, equals), equals == std::string::npos ? "" : f.substr(equals + 1));
            ASSERT_EQ(expected, nullptr) << f << ": " << expected;
        }
        apply_filters(current, stores);
    }

    // The store as texts: "N 1.000000,2.000000 +60" for track points (N a
    // segment start, T any other; the time in seconds after kBaseTime),
    // "R3:A 1.000000,2.000000" for points of route 3, "W:A ..." for waypoints.
    std::vector<std::string> contents() {
        // read_store hands its points to put one by one, and each becomes a text in the order it
        // arrives. A route point flagged as line_start gets a star after the number, as in
        // "R3*:A".
        struct Collect final : PointSink {
            std::vector<std::string> out;
            void put(FilterPoint& p) override {
                std::string text;
                if (p.kind == PointKind::track)
                    text = p.segment_start ? "N " : "T ";
                else if (p.kind == PointKind::route)
                    text = "R" + std::to_string(p.route_number) + (p.line_start ? "*" : "") + ":" + p.name + " ";
                else
                    text = "W:" + p.name + " ";
                append_fixed(text, p.latitude, 6);
                text += ',';
                append_fixed(text, p.longitude, 6);
                // Times are shown for track points only. The sign is always printed, so the base
                // time itself reads "+0".
                if (p.has_time && p.kind == PointKind::track) text += " " + format_text("%+lld", static_cast<long long>(p.time - kBaseTime));
                out.push_back(text);
            }
            void finish() override {}
        } collect;
        read_store(stores, collect);
        return collect.out;
    }
};

}  // namespace tesk
