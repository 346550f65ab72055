#include "formats/wtt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/run_state.h"
#include "store/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "text/text_reader.h"

namespace tesk {
namespace {

class WttTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        path_ = (std::filesystem::temp_directory_path() /
                 ("tesk_wtt_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wtt"))
                    .string();
        std::filesystem::remove(path_);
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        reset_run_for_test();
    }

    std::string write() {
        run.current_output_name = path_;
        write_waypoint_track();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static void waypoint(const char* ident, const char* comment, double lat, double lon, const char* date) {
        current.record_name = std::string("W;0;") + ident + ";" + comment;
        current.latitude = lat;
        current.longitude = lon;
        current.lat_hemisphere = lat < 0 ? 'S' : 'N';
        current.lon_hemisphere = lon < 0 ? 'W' : 'E';
        current.date_text = date;
        push_waypoint();
    }

    std::string path_;
};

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
    run.input_path = path_;
    run.input_file = std::fopen(path_.c_str(), "rb");
    read_text_file();
    std::fclose(run.input_file);
    run.input_file = nullptr;
    ASSERT_EQ(stores.track_count, 3);
    count_track_segments();
    EXPECT_EQ(stores.segment_count, 2);
    decode_track_point(2, false);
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
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace tesk
