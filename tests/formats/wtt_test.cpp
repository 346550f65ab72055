/*
 * These tests check the exact text that stored waypoints turn into when written as a track, and
 * that no file appears without waypoints. The fixture's waypoint() fills the current record and
 * pushes it, and write() returns the written file's content. One test then resets the run and
 * reads the file back as a track.
 */
#include "formats/wtt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/run_state.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "support/test_state.h"
#include "text/text_reader.h"
#include "support/test_session.h"

namespace tesk {
namespace {

class WttTest : public FormatFileTest {
protected:
    std::string write() { return written("out.wtt", write_waypoint_track); }
    static void waypoint(const char* ident, const char* comment, double lat, double lon, const char* date) {
        set_point(ident, comment, lat, lon, date);
        push_waypoint();
    }
};

// The first waypoint gets a heading whatever its comment says; later ones get one for the exact
// comment NEW. Degrees become whole degrees and minutes: 151.125 is 151 and 0.125 * 60 = 7.5,
// printed as E151 07.5000.
TEST_F(WttTest, WaypointCommentedNewStartsASegment) {
    waypoint("A", "FIRST", 47.5, -122.25, "Tue Mar 07 14:05:09 2000");
    waypoint("B", "NEW", -33.5, 151.125, "Tue Mar 07 15:00:00 2000");
    waypoint("C", "new", 0.03125, 7.75, "Tue Mar 07 16:00:00 2000");  // letter case counts
    const std::string expected =
        "N  New Track Start\r\n"
        "T  N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000\r\n"
        "N  New Track Start\r\n"
        "T  S33 30.0000 E151 07.5000 Tue Mar 07 15:00:00 2000\r\n"
        "T  N00 01.8750 E007 45.0000 Tue Mar 07 16:00:00 2000\r\n";
    EXPECT_EQ(write(), expected);

    // The file reads back as a track of one point per waypoint, in two segments.
    reset_run_for_test();
    // read_text_file takes its input from run.input_file, so the test opens the handle itself,
    // closes it and clears the pointer afterwards.
    run.input_path = path("out.wtt");
    run.input_file = std::fopen(run.input_path.c_str(), "rb");
    read_text_file(test_session());
    std::fclose(run.input_file);
    run.input_file = nullptr;
    ASSERT_EQ(stores.track_count, 3);
    // Has to run before segment_count is read.
    count_track_segments();
    EXPECT_EQ(stores.segment_count, 2);
    decode_track_point(2, false);
    // The heading line is no record of its own: five lines give three records, and the letter N
    // marks the point after a heading.
    EXPECT_EQ(track_record_letter(), 'N');
    EXPECT_DOUBLE_EQ(current.latitude, -33.5);
    EXPECT_DOUBLE_EQ(current.longitude, 151.125);
    EXPECT_EQ(current.date_text, "Tue Mar 07 15:00:00 2000");
}

TEST_F(WttTest, NoWaypointsGiveNoFileEvenWithTracksAndRoutes) {
    current.record_name = "N;0;;";
    current.date_text = "Tue Mar 07 15:00:00 2000";
    push_track();
    stores.route_number = 1;
    current.record_name = "W;0;R1;";
    push_route();
    write();
    EXPECT_FALSE(std::filesystem::exists(path("out.wtt")));
}

}  // namespace
}  // namespace tesk
