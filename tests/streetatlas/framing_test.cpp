/*
 * Checks how the map centre and zoom level are worked out from the stored points for Street Atlas
 * output. The tests put encoded texts straight into the stores, so the positions have to be parsed
 * back out of the text. frame_map leaves its result in the settings, where centre and magnitude
 * may already hold a user's choice, while drawable_extent returns the bounding box of what the
 * sa_opt switches let through. Stores and settings are shared, so they are reset before each test
 * and between table cases.
 */
#include "streetatlas/framing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/settings.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class FramingTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }
};

// Builds a waypoint in the stored text layout, where the coordinates follow the '!' with six
// decimals. Only the position varies.
std::string waypoint_at(double lat, double lon) {
    char text[128];
    std::snprintf(text, sizeof text, "W;0;X;;Sat Jan 01 12:00:00 2000!%lf;%lf;0;0;0;0;2;2;18;1;0;255;;;;;0;0;", lat, lon);
    return text;
}

TEST_F(FramingTest, Examples) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        // kCentreNotSet and a magnitude of 0 mean that the option was not given, so frame_map has
        // to choose the value.
        double centre_lat_option, magnitude_option;
        double lat, lon;
        int magnitude;
    };
    // The centre is midway between the extremes: latitudes -10 and 40 give 15, longitudes 5 and
    // 100 give 52.5. A centre coordinate of exactly 0 counts as missing: -1 and 1 average to 0, so
    // the latitude becomes 40.0 and the magnitude 4, even though 12 was asked for.
    const Case cases[] = {
        {"no data: the fallback centre", {}, kCentreNotSet, 0, 40.0, 100.0, 4},
        {"one degree square", {{40, -105}, {41, -104}, {40.5, -104.5}}, kCentreNotSet, 0, 40.5, -104.5, 9},
        {"single waypoint", {{47.25, 8.5}}, kCentreNotSet, 0, 47.25, 8.5, 18},
        {"-c fixes the latitude only", {{40, -105}, {41, -104}}, 45.5, 0, 45.5, -104.5, 9},
        {"-m is kept", {{40, -105}, {41, -104}}, kCentreNotSet, 12, 40.5, -104.5, 12},
        {"centre on the equator", {{-1, 10}, {1, 12}}, kCentreNotSet, 12, 40.0, 11, 4},
        {"centre on Greenwich", {{50, -1}, {52, 1}}, kCentreNotSet, 12, 51, 100.0, 4},
        {"no zoom level fits either way", {{-10, 5}, {40, 100}}, kCentreNotSet, 0, 15, 52.5, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left its centre and magnitude in the settings, and they would pass for
        // given options here.
        reset_run_for_test();
        for (auto& [lat, lon] : c.points) stores.waypoints.push_back(waypoint_at(lat, lon));
        settings.map_centre_lat = c.centre_lat_option;
        settings.map_magnitude = static_cast<int>(c.magnitude_option);
        frame_map(stores);
        EXPECT_DOUBLE_EQ(settings.map_centre_lat, c.lat);
        EXPECT_DOUBLE_EQ(settings.map_centre_lon, c.lon);
        EXPECT_EQ(settings.map_magnitude, c.magnitude);
    }
}

TEST_F(FramingTest, LongitudeMagnitudeNarrowsWithLatitude) {
    // 0.5 degrees of longitude on each side: W = 35. At 40.5 degrees the
    // longitude zoom is 10, at 80 degrees (cos 0.17) it is 12; latitude spans
    // are tiny, so the longitude level decides.
    for (auto [lat, magnitude] : {std::pair{40.5, 10}, std::pair{80.0, 12}}) {
        // Without the reset, the points at 40.5 degrees would stay and stretch the latitude span
        // of the second round.
        reset_run_for_test();
        stores.waypoints.push_back(waypoint_at(lat, -105));
        stores.waypoints.push_back(waypoint_at(lat, -104));
        frame_map(stores);
        EXPECT_EQ(settings.map_magnitude, magnitude) << lat;
    }
}

TEST_F(FramingTest, OnlyWhatTheWritersMayDraw) {
    // Each kind of object has a latitude of its own, so the edges of the box tell which kinds were
    // counted.
    stores.waypoints.push_back(waypoint_at(10, 10));
    stores.icons.push_back("I;0;;!20.000000;20.000000;18;0");
    stores.proximities.push_back("P;0;P;;d!30.000000;30.000000;100.000000;1;0;0;0;0;0;18;1;0;");
    stores.tracks.push_back("N;0;;!-10.000000;-10.000000;0;1;0;d;");
    // Adding to the vector directly bypasses push_track, so the count has to be set by hand.
    stores.track_count = 1;
    stores.routes.set_point(0, 1, waypoint_at(-20, -20));
    stores.routes.set_point(5, 1, waypoint_at(-30, -30));

    EXPECT_DOUBLE_EQ(drawable_extent(stores).max_lat, 30);
    EXPECT_DOUBLE_EQ(drawable_extent(stores).min_lat, -30);

    settings.sa_opt_w = settings.sa_opt_p = settings.sa_opt_t = settings.sa_opt_r0 = false;
    settings.sa_opt_rw = settings.sa_opt_r = false;
    // Icons are always drawn.
    MapExtent e = drawable_extent(stores);
    // Only the icon at 20, 20 is left, so the smallest latitude and the largest longitude are both
    // 20.
    EXPECT_DOUBLE_EQ(e.min_lat, 20);
    EXPECT_DOUBLE_EQ(e.max_lon, 20);

    settings.sa_opt_r = true;  // routes 1 to 99 as lines
    EXPECT_DOUBLE_EQ(drawable_extent(stores).min_lat, -30);
    settings.sa_opt_r = false;
    settings.sa_opt_r0 = true;
    EXPECT_DOUBLE_EQ(drawable_extent(stores).min_lat, -20);
}

TEST_F(FramingTest, TracksInTheTempFileAreRewound) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/tesk_framing_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    stores.track_limit = 0;
    ASSERT_TRUE(open_track_temp_file(stores));
    for (std::string text : {"N;0;;!5.000000;6.000000;0;1;0;d;", "T;0;;!7.000000;8.000000;0;1;0;d;"})
        write_track_temp_record(stores, text);
    ASSERT_TRUE(rewind_track_temp_file(stores));
    const MapExtent e = drawable_extent(stores);
    EXPECT_DOUBLE_EQ(e.min_lat, 5);
    EXPECT_DOUBLE_EQ(e.max_lon, 8);
    // Measuring reads the file to its end. It must be back at the start for whoever reads the
    // tracks next.
    EXPECT_EQ(std::ftell(stores.track_temp_file), 0);
    release_track_temp_file();
    // The working directory moves back before the directory it was in is deleted.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tesk
