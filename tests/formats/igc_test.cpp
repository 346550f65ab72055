#include "formats/igc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/run_state.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "support/test_state.h"

namespace tesk {
namespace {

class IgcTest : public FormatFileTest {
protected:
    std::string write() { return written("out.igc", write_igc); }

    static void track_point(double lat, double lon, const char* date) {
        current.record_name = stores.track_count == 0 ? "N;0;;" : "T;0;;";
        current.latitude = lat;
        current.longitude = lon;
        current.date_text = date;
        push_track();
    }
};

TEST_F(IgcTest, FixRecordsAfterTheDateHeaderOfTheFirstFix) {
    track_point(47 + 36.254 / 60, -(122 + 19.893 / 60), "Tue Mar 07 14:05:09 2000");
    // The fourth decimal of the minutes (30.2549) is dropped, not rounded.
    track_point(-(10 + 30.2549 / 60), 7.25, "Tue Mar 07 23:59:59 2000");
    track_point(0.0, -0.0, "Wed Mar 08 00:00:01 2000");
    EXPECT_EQ(write(),
              "AXXXtesk\r\n"
              "HFDTE070300\r\n"
              "B1405094736254N12219893WA0000000000\r\n"
              "B2359591030254S00715000EA0000000000\r\n"
              // Crossing midnight shows in the falling time, not in a new header.
              "B0000010000000N00000000EA0000000000\r\n"
              "L   zevuz 3.04.29_win\r\n"
              "L   Wed Mar 08 00:00:01 2000\r\n");
}

TEST_F(IgcTest, DateChangesThatTheTimeCannotShowGetANewDateHeader) {
    track_point(1, 1, "Tue Mar 07 14:00:00 2000");
    track_point(1, 1, "Thu Mar 09 15:00:00 2000");  // two days on
    track_point(1, 1, "Fri Mar 10 10:00:00 2000");  // midnight crossed
    track_point(1, 1, "Sat Mar 11 10:00:00 2000");  // a whole day on, same time of day
    track_point(1, 1, "Sat Mar 11 11:00:00 2000");
    track_point(1, 1, "Thu Mar 09 12:00:00 2000");  // back in time
    std::string headers;
    std::istringstream lines(write());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("HFDTE", 0) == 0 || line.rfind("B", 0) == 0) headers += line.substr(0, 11) + " ";
    EXPECT_EQ(headers,
              "HFDTE070300 B1400000100 HFDTE090300 B1500000100 B1000000100 HFDTE110300 B1000000100 B1100000100 "
              "HFDTE090300 B1200000100 ");
}

TEST_F(IgcTest, MinutesPrintedAs60CarryIntoTheDegrees) {
    track_point(47.9999999, -122.9999999, "Tue Mar 07 14:05:09 2000");
    const std::string text = write();
    EXPECT_NE(text.find("B1405094800000N12300000WA0000000000\r\n"), std::string::npos) << text;
}

TEST_F(IgcTest, EmptyTrackGivesTheHeadAndClosingRecordsOnly) {
    current.date_text = "Sat Jan 01 12:00:00 2000";
    EXPECT_EQ(write(), "AXXXtesk\r\nL   zevuz 3.04.29_win\r\nL   Sat Jan 01 12:00:00 2000\r\n");
}

}  // namespace
}  // namespace tesk
