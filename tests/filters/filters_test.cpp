/*
 * Checks the track, route and waypoint filters, both end to end and part by part. The table and
 * fixture tests load points into the shared stores, apply filters given as command-line text, and
 * compare a plain listing of what the stores then hold. In a listing N starts a track segment and
 * T continues it, a star marks the first point of a route, and the signed number is seconds from
 * the base time, 2003-06-14T09:00:00 UTC. The remaining tests call the record codec, the argument
 * parser, the line simplifier and the distance functions directly. Loops that load points reset
 * the run first, because the stores outlive each pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "filters/arguments.h"
#include "filters/geometry.h"
#include "filters/simplify.h"
#include "filter_fixture.h"
#include "support/test_session.h"

namespace tesk {
namespace {

// Put in the time field of a test point to say that it has no time. Real times there are small
// offsets from the base time, so the value cannot collide with one. Such a point is listed without
// the signed number at its end.
constexpr int64_t kNoTime = -2000000000;

// One row of the table below: points go in, the filters run in the order listed, and the whole
// store listing must match, so a point too many fails as surely as a missing one.
struct TrackCase {
    const char* what;
    // Each point is latitude, longitude and seconds from the base time; a fourth value of true
    // starts a new segment. The first point is listed as N even when it lacks the flag.
    std::vector<TrackPoint> input;
    // Order matters. In the last row the shift by 10 s turns 0, 10, 20 into 10, 20, 30, and the
    // window from 09:00:20 then keeps two points. With the window first, only the point at 20
    // would be left, and it would end at +30.
    std::vector<std::string> filters;
    // Times are rounded to whole seconds: 0.002 degree is about 223 m, so a 100 m limit gives
    // three steps of 20 / 3 s, listed as +7, +13 and +20. The rollover rows move by 1024 weeks,
    // 7168 days or 619315200 s: a time 5831 days before the given date moves and lands 1337 days
    // after it, while one 2393 days before it stays, as moving would take it farther away.
    std::vector<std::string> expected;
};

// Points on the equator 0.001 degree (111 m) apart are the usual fixture.
const TrackCase kTrackCases[] = {
    {"shift forward", {{0, 0, 0}, {0, 0.001, 10}}, {"time-shift=+1h"}, {"N 0.000000,0.000000 +3600", "T 0.000000,0.001000 +3610"}},
    {"shift back in seconds", {{0, 0, 0}}, {"time-shift=-90s"}, {"N 0.000000,0.000000 -90"}},
    {"shift as hh:mm", {{0, 0, 0}}, {"time-shift=+01:30"}, {"N 0.000000,0.000000 +5400"}},
    {"shift in pieces", {{0, 0, 0}}, {"time-shift=1h30min15s"}, {"N 0.000000,0.000000 +5415"}},
    {"point without time stays without", {{0, 0, kNoTime}}, {"time-shift=+1h"}, {"N 0.000000,0.000000"}},
    {"window keeps the inside, ends included",
     {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20}, {0, 0.003, 30}},
     {"time-window=2003-06-14T09:00:10,2003-06-14T09:00:20"},
     {"N 0.000000,0.001000 +10", "T 0.000000,0.002000 +20"}},
    {"window open at its start", {{0, 0, 0}, {0, 0.001, 10}}, {"time-window=,2003-06-14T09:00:05"}, {"N 0.000000,0.000000 +0"}},
    {"window drops points without time", {{0, 0, kNoTime}, {0, 0.001, 10}}, {"time-window=2003-06-14,"}, {"N 0.000000,0.001000 +10"}},
    {"split at a time gap", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 40}, {0, 0.003, 50}}, {"split-track=15s"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "N 0.000000,0.002000 +40", "T 0.000000,0.003000 +50"}},
    {"equal times never split", {{0, 0, 0}, {0, 0.001, 0}}, {"split-track=1s"}, {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +0"}},
    {"split at a distance gap", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.003, 20}}, {"split-track=150m"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "N 0.000000,0.003000 +20"}},
    {"split into segments", {{0, 0, 0}, {0, 0.001, 100}}, {"split-track=1min,segment"}, {"N 0.000000,0.000000 +0", "N 0.000000,0.001000 +100"}},
    {"within: leaving and coming back splits",
     {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20}, {0, 0.001, 30}},
     {"within=0,0,150m"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "N 0.000000,0.001000 +30"}},
    {"within across the antimeridian", {{0, 179.9995, 0}, {0, -179.9995, 10}, {0, 179.99, 20}}, {"within=0,180,200"},
     {"N 0.000000,179.999500 +0", "T 0.000000,-179.999500 +10"}},
    {"within at the pole takes every longitude", {{89.9995, 0, 0}, {89.9995, 180, 10}, {89.99, 90, 20}}, {"within=90,0,100m"},
     {"N 89.999500,0.000000 +0", "T 89.999500,180.000000 +10"}},
    {"box across the antimeridian", {{0, 179.5, 0}, {0, -179.5, 10}, {0, 0, 20}}, {"box=-1,179,1,-179"},
     {"N 0.000000,179.500000 +0", "T 0.000000,-179.500000 +10"}},
    {"box whose first point is outside", {{5, 5, 0}, {0, 0, 10}}, {"box=-1,-1,1,1"}, {"N 0.000000,0.000000 +10"}},
    {"a spike is dropped", {{0, 0, 0}, {0, 0.001, 10}, {0, 1, 20}, {0, 0.003, 30}}, {"drop-outliers=100km/h"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "T 0.000000,0.003000 +30"}},
    {"a fast end point has one neighbour and stays", {{0, 0, 0}, {0, 1, 10}}, {"drop-outliers=100"},
     {"N 0.000000,0.000000 +0", "T 0.000000,1.000000 +10"}},
    {"a spike at equal times is dropped", {{0, 0, 0}, {0, 1, 0}, {0, 0.001, 10}}, {"drop-outliers=10m/s"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10"}},
    // Every segment start of the store begins a track of its own.
    {"reverse each track", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20, true}, {0, 0.003, 30}, {0, 0.004, 40}}, {"reverse"},
     {"N 0.000000,0.001000 +10", "T 0.000000,0.000000 +0", "N 0.000000,0.004000 +40", "T 0.000000,0.003000 +30",
      "T 0.000000,0.002000 +20"}},
    {"reverse one point", {{0, 0, 0}}, {"reverse"}, {"N 0.000000,0.000000 +0"}},
    {"simplify to a count", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20}, {0, 0.003, 30}}, {"simplify=2"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.003000 +30"}},
    {"simplify keeps a bump above the error", {{0, 0, 0}, {0.0005, 0.001, 10}, {0, 0.002, 20}, {0.00001, 0.003, 30}, {0, 0.004, 40}},
     {"simplify=5m"},
     {"N 0.000000,0.000000 +0", "T 0.000500,0.001000 +10", "T 0.000000,0.002000 +20", "T 0.000000,0.004000 +40"}},
    {"simplify keeps segment ends", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20, true}, {0, 0.003, 30}}, {"simplify=2"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "N 0.000000,0.002000 +20", "T 0.000000,0.003000 +30"}},
    {"interpolate by time", {{0, 0, 0}, {0, 0.002, 20}}, {"interpolate=5s"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.000500 +5", "T 0.000000,0.001000 +10", "T 0.000000,0.001500 +15",
      "T 0.000000,0.002000 +20"}},
    {"interpolate by distance", {{0, 0, 0}, {0, 0.002, 20}}, {"interpolate=100m"},
     {"N 0.000000,0.000000 +0", "T 0.000000,0.000667 +7", "T 0.000000,0.001333 +13", "T 0.000000,0.002000 +20"}},
    {"interpolate across the antimeridian", {{0, 179.999, 0}, {0, -179.999, 20}}, {"interpolate=10s"},
     {"N 0.000000,179.999000 +0", "T 0.000000,180.000000 +10", "T 0.000000,-179.999000 +20"}},
    {"interpolate over the pole", {{89.9995, 0, 0}, {89.9995, 180, 20}}, {"interpolate=10s"},
     {"N 89.999500,0.000000 +0", "T 90.000000,180.000000 +10", "T 89.999500,180.000000 +20"}},
    {"interpolate not across a segment break", {{0, 0, 0}, {0, 0.002, 20, true}}, {"interpolate=5s"},
     {"N 0.000000,0.000000 +0", "N 0.000000,0.002000 +20"}},
    {"week rollover moves old times on", {{0, 0, 0}}, {"fix-week-rollover=2019-06-01"}, {"N 0.000000,0.000000 +619315200"}},
    {"week rollover leaves recent times", {{0, 0, 0}}, {"fix-week-rollover=2010-01-01"}, {"N 0.000000,0.000000 +0"}},
    {"filters apply in command-line order", {{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20}},
     {"time-shift=+10s", "time-window=2003-06-14T09:00:20,"}, {"N 0.000000,0.001000 +20", "T 0.000000,0.002000 +30"}},
};

// Tracks are kept in memory or (-f 0) in the temp file; the filters give the same.
class TrackFilters : public FilterTest, public ::testing::WithParamInterface<bool> {};

// Runs the whole table once for each kind of storage. The expected text is shared, so a difference
// between the two storages shows up as a failure in one instance alone.
TEST_P(TrackFilters, EachOperation) {
    for (const TrackCase& c : kTrackCases) {
        // All rows share one assertion, so the failure message needs the row's own description to
        // tell which one broke.
        SCOPED_TRACE(c.what);
        reset_run_for_test();
        // The storage is chosen after the reset and before the first point is added, so that all
        // points of the row pass through it.
        if (GetParam()) use_temp_file();
        add_track(c.input);
        apply(c.filters);
        EXPECT_EQ(contents(), c.expected);
    }
}

// A parameterized test has no instances until this line gives it values: false leaves the tracks
// in memory, true moves them to the temp file.
INSTANTIATE_TEST_SUITE_P(MemoryAndTempFile, TrackFilters, ::testing::Values(false, true));

// The point 0.002 at 20 s is in both tracks and comes out once. The point 0.003 has the same time
// but another position, so it is kept: a repeat needs both to match. The second track's start
// remains an N at 10 s although it now lies between points of the first.
TEST_F(FilterTest, MergeTracksInTimeOrderDropsRepeatsKeepsSegments) {
    add_track({{0, 0, 0}, {0, 0.002, 20}});
    add_track({{0, 0.001, 10}, {0, 0.002, 20}, {0, 0.003, 20}});
    apply({"merge-tracks"});
    EXPECT_EQ(contents(), (std::vector<std::string>{"N 0.000000,0.000000 +0", "N 0.000000,0.001000 +10",
                                                     "T 0.000000,0.002000 +20", "T 0.000000,0.003000 +20"}));
}

// Tracks made from the waypoints come after them, and are merged as well.
TEST_F(FilterTest, MergeTakesTracksMadeByAnEarlierFilter) {
    add_track({{0, 0, 0}, {0, 0.002, 20}});
    // Its time of 10 s lies between the two track points, so the merge has to place it in the
    // middle rather than leave it at the end.
    add_waypoint("MID", 0, 0.001, 10);
    // The delete option takes the waypoint away once it is a track point, which is why no W line
    // is expected. The new track has a single point, and that point keeps its own segment start.
    apply({"transform=trk=wpt,delete", "merge-tracks"});
    EXPECT_EQ(contents(), (std::vector<std::string>{"N 0.000000,0.000000 +0", "N 0.000000,0.001000 +10",
                                                     "T 0.000000,0.002000 +20"}));
}

// Filters must cope with stores that hold nothing, and a filter that rejects everything must leave
// nothing behind, neither an empty track nor a stray waypoint.
TEST_F(FilterTest, EmptyStoreAndEmptyResults) {
    apply({"reverse", "merge-tracks", "simplify=2"});
    EXPECT_TRUE(contents().empty());
    add_track({{0, 0, 0}});
    add_waypoint("A", 5, 5);
    apply({"box=10,10,11,11"});
    EXPECT_TRUE(contents().empty());
}

// Day boundaries of a zone with summer time: on 2003-10-26 Berlin's day has
// 25 hours; a day is split at local midnight, not every 24 hours.
TEST_F(FilterTest, SplitAtLocalMidnightWithSummerTime) {
    // The split by day needs the zone's rules from the system. Where they are not installed the
    // test is skipped, since a failure would say nothing about the filter.
    if (std::system("test -f /usr/share/zoneinfo/Europe/Berlin") != 0) GTEST_SKIP() << "no time zone database";
    int64_t t = 0;
    // Turns a UTC text into the offset from the base time that add_track expects. A text that does
    // not parse is reported here, as the offset would otherwise be left over from the call before.
    auto at = [&](const char* utc) {
        EXPECT_TRUE(parse_utc_time(utc, t)) << utc;
        return t - kBaseTime;
    };
    // The first two points are exactly 24 hours apart and still share one Berlin day; the third
    // comes only an hour later and begins the next. A filter that counted 86400 s per day would
    // split in the wrong place.
    add_track({{0, 0, at("2003-10-25T22:30:00")},    // 00:30 on the 26th, summer time
               {0, 0.001, at("2003-10-26T22:30:00")},  // 23:30 on the 26th, winter time
               {0, 0.002, at("2003-10-26T23:30:00")}});  // 00:30 on the 27th
    apply({"split-track=day,Europe/Berlin"});
    const auto out = contents();
    // The lines after this index into the listing, so a wrong size has to stop the test here.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1][0], 'T');
    EXPECT_EQ(out[2][0], 'N');
    reset_run_for_test();
    // The same two instants, read in UTC, fall on the 25th and the 26th. Now the second point does
    // start a segment, which shows that the zone decides and not the time between the points.
    add_track({{0, 0, at("2003-10-25T22:30:00")}, {0, 0.001, at("2003-10-26T22:30:00")}});
    apply({"split-track=day"});  // the zone of the run: UTC in the tests
    EXPECT_EQ(contents()[1][0], 'N');
}

// At latitude 10 a degree of longitude is about 110 km. Seen from longitude 2.6, A is some 175 km
// away and is dropped, while B at 66 km and C at 44 km are inside the 100 km. The reverse then
// puts C in front of B.
TEST_F(FilterTest, RoutesAndWaypointsAreFilteredToo) {
    add_route(2, {"A", "B", "C"});
    add_waypoint("NEAR", 10, 2.6001, 0);
    add_waypoint("FAR", 50, 50, 0);
    apply({"within=10,2.6,100km", "reverse"});
    // A route whose first point is dropped begins at its first point kept;
    // its name goes with its new first point.
    EXPECT_EQ(contents(), (std::vector<std::string>{"R2*:C 10.000000,3.000000", "R2:B 10.000000,2.000000",
                                                     "W:NEAR 10.000000,2.600100"}));
    // The route name is stored in the record of the first point only. After the reverse it must
    // have moved to C, and B, which was first once A had gone, must no longer have it.
    EXPECT_NE(stores.routes.point(2, 1).find(";R2;"), std::string::npos) << stores.routes.point(2, 1);
    EXPECT_EQ(stores.routes.point(2, 2).find(";R2;"), std::string::npos) << stores.routes.point(2, 2);
}

// Looks at the stored record text and not at the listing, because the listing shows no times for
// routes and waypoints. The weekday has to follow the date: Saturday the 14th becomes Sunday the
// 15th.
TEST_F(FilterTest, TimeShiftMovesWaypointsAndRoutePoints) {
    add_route(1, {"A"});
    add_waypoint("W", 1, 1, 0);
    apply({"time-shift=+1d"});
    EXPECT_NE(stores.routes.point(1, 1).find("Sun Jun 15 09:00:00 2003!"), std::string::npos) << stores.routes.point(1, 1);
    EXPECT_NE(stores.waypoints[0].find("Sun Jun 15 09:00:00 2003!"), std::string::npos) << stores.waypoints[0];
}

// The expected listing gives routes first, then tracks, then waypoints, whatever order the points
// were added in.
struct TransformCase {
    const char* filter;
    std::vector<std::string> expected;
};

TEST_F(FilterTest, TransformBetweenKinds) {
    // The argument names the target before the source, so trk=rte makes tracks from routes. A new
    // route takes the next free number, here 2 after 1, and track points, having no names, become
    // T00001 and T00002. All waypoints together make one route or one track, while each route
    // makes a track of its own.
    const TransformCase cases[] = {
        {"transform=trk=rte",
         {"R1*:A 10.000000,1.000000", "R1:B 10.000000,2.000000", "N 10.000000,1.000000 +0", "T 10.000000,2.000000 +0",
          "N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10", "W:A 10.000000,1.000000", "W:B 10.000000,2.000000",
          "W:X 5.000000,5.000000"}},
        // The route's own waypoints go with it; other waypoints stay.
        {"transform=trk=rte,delete",
         {"N 10.000000,1.000000 +0", "T 10.000000,2.000000 +0", "N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10",
          "W:X 5.000000,5.000000"}},
        {"transform=rte=trk,delete",
         {"R1*:A 10.000000,1.000000", "R1:B 10.000000,2.000000", "R2*:T00001 0.000000,0.000000",
          "R2:T00002 0.000000,0.001000", "W:A 10.000000,1.000000", "W:B 10.000000,2.000000", "W:X 5.000000,5.000000"}},
        {"transform=wpt=trk,del",
         {"R1*:A 10.000000,1.000000", "R1:B 10.000000,2.000000", "W:T00001 0.000000,0.000000",
          "W:T00002 0.000000,0.001000", "W:A 10.000000,1.000000", "W:B 10.000000,2.000000", "W:X 5.000000,5.000000"}},
        {"transform=rte=wpt,delete",
         {"R1*:A 10.000000,1.000000", "R1:B 10.000000,2.000000", "R2*:A 10.000000,1.000000", "R2:B 10.000000,2.000000",
          "R2:X 5.000000,5.000000", "N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10"}},
        {"transform=trk=wpt,delete",
         {"R1*:A 10.000000,1.000000", "R1:B 10.000000,2.000000", "N 0.000000,0.000000 +0", "T 0.000000,0.001000 +10",
          "N 10.000000,1.000000 +0", "T 10.000000,2.000000 +0", "T 5.000000,5.000000 +0"}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.filter);
        // Cases with delete remove part of the data, so the same route, track and waypoints are
        // built anew for every case.
        reset_run_for_test();
        add_route(1, {"A", "B"});
        add_track({{0, 0, 0}, {0, 0.001, 10}});
        // The readers store the points of a route as waypoints too.
        add_waypoint("A", 10, 1);
        add_waypoint("B", 10, 2);
        // X belongs to no route. It shows that deleting a route takes only the waypoints which
        // that route uses.
        add_waypoint("X", 5, 5);
        apply({c.filter});
        EXPECT_EQ(contents(), c.expected);
    }
}

TEST_F(FilterTest, TransformKeepsNamesAndTimes) {
    add_waypoint("SUMMIT", 46.5, 8.0, 3600);
    // There and back again, each time deleting the source, so exactly one waypoint must remain and
    // everything in it must have passed through the route.
    apply({"transform=rte=wpt,delete", "transform=wpt=rte,delete"});
    ASSERT_EQ(stores.waypoints.size(), 1u);
    // The 44 characters reach just past the exclamation mark that ends the date. The time is 3600
    // s after the base time, hence 10:00:00.
    EXPECT_EQ(stores.waypoints[0].substr(0, 44), "W;0;SUMMIT;COMMENT;Sat Jun 14 10:00:00 2003!");
}

// What no filter changes is written back as it was: decode, encode, same text.
TEST(StoreAdapter, UnchangedRecordsKeepTheirText) {
    // The samples differ in what may be absent or odd: altitude, date, name, and a date that
    // cannot be parsed. That last one must not make the record fail; its text is kept and written
    // back as it stands.
    const std::string tracks[] = {
        "N;0;;!47.609700;-122.342200;0;1;0;Sat Jun 14 09:02:10 2003;",
        "T;300;NAME;A COMMENT!-33.123456;151.000001;3;2;1;Sat Jun 14 09:02:10 2003;@1234.567;",
        "T;0;;!1.000000;2.000000;0;1;0;;",  // no date
        "N;0;;!1.000000;2.000000;0;1;0;Not a date at all;@-12.5;",
    };
    for (const std::string& text : tracks) {
        FilterPoint p;
        ASSERT_TRUE(decode_track_text(text, p)) << text;
        std::string out;
        // The flag before the output string tells whether the point is the first of a route, which
        // matters only for the route name. Here it is false throughout.
        encode_point(current, stores, p, false, out);
        EXPECT_EQ(out, text);
    }
    const std::string waypoint = "W;108;SPWABC;Some comment;Wed May 28 19:44:04 1997!1.500000;-2.250000;"
                                 "0;0;0;0;2;2;18;1;0;255;FAC;CITY;ST;CC;7;3;SPWXYZ;@99.25;";
    FilterPoint p;
    ASSERT_TRUE(decode_waypoint_text(waypoint, p));
    EXPECT_EQ(p.name, "SPWABC");
    EXPECT_TRUE(p.has_altitude);
    // An exact comparison is fine, since 99.25 has an exact binary form.
    EXPECT_EQ(p.altitude, 99.25);
    std::string out;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, waypoint);

    const std::string first = "W;0;A;;ROUTE NAME;Sat Jun 14 09:02:10 2003!1.000000;2.000000;"
                              "0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;";
    // The point still holds the altitude of the waypoint decoded before. The text expected next
    // has no altitude field, so decoding has to replace the old contents completely.
    ASSERT_TRUE(decode_route_text(first, true, p));
    EXPECT_EQ(p.route_name, "ROUTE NAME");
    // The string still holds the waypoint's text; encoding replaces it and does not append.
    encode_point(current, stores, p, true, out);
    EXPECT_EQ(out, first);
    // The same point no longer first: the route name leaves it.
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "W;0;A;;Sat Jun 14 09:02:10 2003!1.000000;2.000000;0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;");
}

TEST(StoreAdapter, ChangedFieldsAloneAreRewritten) {
    const std::string text = "T;300;NAME;C!-33.123456;151.000001;3;2;1;Sat Jun 14 09:02:10 2003;@1234.567;";
    FilterPoint p;
    ASSERT_TRUE(decode_track_text(text, p));
    std::string out;
    // One hour later only the date field may differ; the longitude, the altitude and the numbers
    // between them keep their digits.
    p.time += 3600;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "T;300;NAME;C!-33.123456;151.000001;3;2;1;Sat Jun 14 10:02:10 2003;@1234.567;");
    // Without an altitude the last field disappears together with its semicolon, and a segment
    // start turns the leading T into N. The new time from the step before stays, as the same point
    // is encoded again.
    p.has_altitude = false;
    p.segment_start = true;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "N;300;NAME;C!-33.123456;151.000001;3;2;1;Sat Jun 14 10:02:10 2003;");
    // A record cut short gets the fields it lacks, and nothing else changes.
    ASSERT_TRUE(decode_track_text("T;0;;!1.000000;2.000000", p));
    // Nothing has been changed yet, so the short record stays short; missing fields are not filled
    // in merely because it was decoded.
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "T;0;;!1.000000;2.000000");
    // A date needs its place in the record. The three fields between the longitude and the date
    // are added empty, and nothing is written after the date, not even a closing semicolon.
    p.has_time = true;
    p.time = 0;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "T;0;;!1.000000;2.000000;;;;Thu Jan 01 00:00:00 1970");
    ASSERT_TRUE(decode_track_text("T;0;;!1.000000;2.000000;0;1;0;;", p));
    p.has_altitude = true;
    p.altitude = 5;
    // The change is smaller than the six decimals can show, so 1.0000004 is still written as
    // 1.000000. The altitude goes behind the date field, which stays empty.
    p.latitude = 1.0000004;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(out, "T;0;;!1.000000;2.000000;0;1;0;;@5;");
}

TEST(StoreAdapter, RecordTimesBothWays) {
    // Chosen for the edges: zero, a second before it, a leap day in a century year, and
    // 2147483648, one more than a signed 32-bit integer can hold.
    const std::pair<const char*, int64_t> cases[] = {
        {"Thu Jan 01 00:00:00 1970", 0},          {"Sun Dec 31 00:00:00 1989", 631065600},
        {"Tue Feb 29 12:00:00 2000", 951825600},  {"Tue Jan 19 03:14:08 2038", 2147483648},
        {"Wed Dec 31 23:59:59 1969", -1},         {"Sat Jun 14 09:02:10 2003", 1055581330},
    };
    for (const auto& [text, time] : cases) {
        int64_t parsed = 0;
        EXPECT_TRUE(parse_record_time(text, parsed)) << text;
        EXPECT_EQ(parsed, time) << text;
        // The text must match in full, so the weekday has to be worked out from the time.
        EXPECT_EQ(record_time_text(time), text);
    }
    int64_t t = 0;
    // In turn: nothing at all, no year, a month that does not exist, and an hour past 23.
    for (const char* bad : {"", "Sat Jun 14 09:02:10", "Sat Jux 14 09:02:10 2003", "Sat Jun 14 25:02:10 2003"})
        EXPECT_FALSE(parse_record_time(bad, t)) << bad;
}

// Every option's argument: taken, or refused with the form expected.
TEST_F(FilterTest, ArgumentForms) {
    // An empty argument is accepted where the filter can do without one. A box may have its west
    // edge east of its east edge, which means that it crosses the antimeridian.
    const std::pair<const char*, const char*> good[] = {
        {"time-shift", "+1h"},       {"time-shift", "-00:00:30"},   {"time-shift", "2d"},
        {"fix-week-rollover", ""},   {"fix-week-rollover", "2019-04-07"}, {"time-window", "2003-06-14,2003-06-15T12:00Z"},
        {"time-window", ",2003-06-14"}, {"within", "47.6,-122.3,2.5km"}, {"within", "0,0,100"},
        {"box", "-10,170,10,-170"},  {"split-track", "10min"},      {"split-track", "2km,segment"},
        {"split-track", "day"},      {"split-track", "day,UTC"},    {"interpolate", "1s"},
        {"simplify", "5m"},          {"simplify", "100"},           {"drop-outliers", "30kn"},
        {"transform", "trk=rte"},    {"transform", "trk=wpt,delete"}, {"merge-tracks", ""}, {"reverse", ""},
    };
    // A null result means that the argument was taken; otherwise the result is the text describing
    // the expected form.
    for (const auto& [name, argument] : good) EXPECT_EQ(queue_filter(name, argument), nullptr) << name << "=" << argument;
    // Among the refusals are a day that February lacks, a window ending before it starts, and a
    // box whose south edge lies north of its north edge. The unit m means metres, as in
    // split-track=150m, so a shift of 1m is refused and minutes are written min. For simplify a
    // bare number is a count, which must be whole and at least 2, the two ends of a line.
    const std::pair<const char*, const char*> bad[] = {
        {"time-shift", ""},          {"time-shift", "1m"},          {"time-shift", "+1x"},
        {"time-shift", "12:5"},      {"time-shift", "+400000d"},      {"fix-week-rollover", "2019-02-30"}, {"time-window", "2003-06-14"},
        {"time-window", "2003-06-15,2003-06-14"}, {"within", "91,0,1"}, {"within", "0,0"},
        {"within", "0,0,1parsec"},   {"box", "10,0,-10,1"},         {"box", "1,2,3"},
        {"split-track", "10"},       {"split-track", "0s"},         {"split-track", "day,Nowhere/City"},
        {"split-track", "day,../etc/passwd"}, {"interpolate", "-5s"}, {"simplify", "1"},
        {"simplify", "2.5"},         {"simplify", "5 m"},           {"drop-outliers", "0"},
        {"drop-outliers", "fast"},   {"transform", "trk=trk"},      {"transform", "rte=track"},
        {"transform", "trk=rte,keep"},
    };
    for (const auto& [name, argument] : bad) {
        const char* expected = queue_filter(name, argument);
        // Has to end the test on null, because the next line builds a string from the pointer.
        ASSERT_NE(expected, nullptr) << name << "=" << argument;
        EXPECT_GT(std::string(expected).size(), 5u) << name;
    }
}

// The heap of intervals keeps the same points as the textbook recursion.
void recursive_douglas_peucker(const std::vector<Vec3>& p, std::size_t a, std::size_t b, double tolerance,
                               std::vector<bool>& keep) {
    // Lower than any distance, so the first inner point is always taken as a candidate, even one
    // lying exactly on the line. If there are no inner points it stays -1.
    double worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
        const double d = cross_track_distance(p[i], p[a], p[b]);
        if (d > worst) worst = d, at = i;
    }
    // Also ends the recursion: with no inner points, -1 is within any tolerance of zero or more. A
    // point exactly at the tolerance is dropped.
    if (worst <= tolerance) return;
    keep[at] = true;
    // The split point lies strictly between the two ends, so both halves are shorter than the
    // whole. The ends themselves are not marked here; the caller does that.
    recursive_douglas_peucker(p, a, at, tolerance, keep);
    recursive_douglas_peucker(p, at, b, tolerance, keep);
}

TEST(Simplify, AgreesWithTheRecursionAndMeetsTheCount) {
    // The fixed seed repeats the same line on each run. A different standard library may draw
    // other steps, which does no harm, as the expected result is computed from the same points.
    std::mt19937 random(25);
    std::normal_distribution<double> step(0, 0.0002);
    std::vector<Vec3> points;
    double lat = 60, lon = 10;
    for (int i = 0; i < 5000; ++i) {
        lat += step(random);
        // The small constant makes the walk drift east, so the line gets somewhere and does not
        // just circle around its start.
        lon += step(random) + 0.0001;
        points.push_back(to_ecef(lat, lon));
    }
    const std::vector<bool> no_breaks(points.size(), false);
    for (double tolerance : {0.0, 1.0, 10.0, 100.0}) {
        std::vector<bool> expected(points.size(), false), keep;
        expected.front() = expected.back() = true;
        recursive_douglas_peucker(points, 0, points.size() - 1, tolerance, expected);
        // The count of 0 leaves the tolerance as the only limit, which is what the recursion does
        // too.
        simplify_line(points, no_breaks, tolerance, 0, keep);
        EXPECT_EQ(keep, expected) << tolerance;
    }
    // Now the count is the limit and the tolerance is 0. The result must have exactly that many
    // points, from the bare ends up to one short of all; asking for 10000 of 5000 returns all of
    // them.
    for (std::size_t count : {2u, 3u, 100u, 4999u, 10000u}) {
        std::vector<bool> keep;
        simplify_line(points, no_breaks, 0, count, keep);
        EXPECT_EQ(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true)), std::min<std::size_t>(count, 5000));
    }
}

TEST(Geometry, DistancesOnTheEllipsoid) {
    // One degree of latitude is 110.574 km at the equator and 111.694 km at
    // the pole on WGS-84; along the surface within 0.5 %.
    EXPECT_NEAR(surface_distance(0, 0, 1, 0), 110574, 600);
    EXPECT_NEAR(surface_distance(89, 0, 90, 0), 111694, 600);
    // One degree across the antimeridian must be as long as one degree elsewhere on the equator; a
    // plain difference of the longitudes would be 359 degrees.
    EXPECT_NEAR(surface_distance(0, 179.5, 0, -179.5), surface_distance(0, 0, 0, 1), 1e-6);
    // Off the path between two points, and beyond its end.
    const Vec3 a = to_ecef(0, 0), b = to_ecef(0, 0.01);
    // The point is level with the middle of the path and 0.0001 degree north of it, about 11.06 m.
    EXPECT_NEAR(cross_track_distance(to_ecef(0.0001, 0.005), a, b), 11.06, 0.05);
    // The point lies on the extended line, where the perpendicular distance would be 0. The
    // distance to the nearer end counts instead: 0.001 degree, or 111.3 m.
    EXPECT_NEAR(cross_track_distance(to_ecef(0, 0.011), a, b), 111.3, 0.5);
}

}  // namespace
}  // namespace tesk
