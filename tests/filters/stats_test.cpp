#include "filters/stats.h"

#include <gtest/gtest.h>

#include "filter_fixture.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// On the equator 0.001 degree of longitude is 111.32 m.
TEST_F(FilterTest, StatisticsOfATrack) {
    add_track({{0, 0, 0, false, 100},
               {0, 0.001, 10, false, 110},    // 11.1 m/s, 10 m up
               {0, 0.001, 20, false, 105},    // standing, 5 m down
               {0, 0.002, 30, true, 120},     // a new segment: no step across the gap
               {0, 0.0025, 40, false, 120}});  // 5.6 m/s
    add_waypoint("LONE", 1, 1);
    const StoreStatistics st = store_statistics(stores);
    EXPECT_EQ(st.waypoints, 1);
    // Every segment start begins a track of its own in the store.
    ASSERT_EQ(st.lines.size(), 2u);
    const LineStatistics& a = st.lines[0];
    EXPECT_EQ(a.points, 3);
    EXPECT_NEAR(a.length, 111.32, 0.01);
    EXPECT_EQ(a.duration(), 20);
    EXPECT_EQ(a.moving_time, 10);
    EXPECT_NEAR(a.max_speed, 11.132, 0.001);
    EXPECT_NEAR(a.average_speed(), 11.132, 0.001);
    EXPECT_EQ(a.climb, 10);
    EXPECT_EQ(a.descent, 5);
    EXPECT_EQ(a.west, 0);
    EXPECT_EQ(a.east, 0.001);
    const LineStatistics& b = st.lines[1];
    EXPECT_EQ(b.number, 2);
    EXPECT_NEAR(b.length, 55.66, 0.01);
    EXPECT_EQ(b.climb + b.descent, 0);

    // After a merge the two are one track: the gap is still no step.
    apply({"merge-tracks"});
    const StoreStatistics merged = store_statistics(stores);
    ASSERT_EQ(merged.lines.size(), 2u);  // the segment start stays a track start
    EXPECT_EQ(merged.lines[0].points + merged.lines[1].points, 5);
}

TEST_F(FilterTest, StatisticsWithoutTimesOrAltitudes) {
    add_track({{0, 0, -2000000000}, {0.001, 0, -2000000000}});
    add_route(3, {"A", "B"});
    const StoreStatistics st = store_statistics(stores);
    ASSERT_EQ(st.lines.size(), 2u);
    EXPECT_EQ(st.lines[0].kind, PointKind::route);
    EXPECT_EQ(st.lines[0].number, 3);
    EXPECT_EQ(st.lines[0].name, "R3");
    EXPECT_FALSE(st.lines[1].has_time);
    EXPECT_FALSE(st.lines[1].has_altitude);
    EXPECT_EQ(st.lines[1].max_speed, 0);
    const std::string json = statistics_json(st);
    EXPECT_NE(json.find("\"kind\": \"route\", \"number\": 3, \"name\": \"R3\", \"points\": 2"), std::string::npos) << json;
    EXPECT_EQ(json.find("duration_s"), json.rfind("duration_s"));  // the route has times, the track none
}

}  // namespace
}  // namespace tesk
