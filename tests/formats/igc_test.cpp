#include "formats/igc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/run_state.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"
#include "support/test_state.h"
#include "text/decode.h"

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
        push_track(current, stores);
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


// Reading: what the writer writes comes back point for point, the dates of
// every header and of the fixes past midnight included.
TEST_F(IgcTest, OwnOutputReadsBackWithTheSamePoints) {
    const char* dates[] = {"Tue Mar 07 14:00:00 2000", "Tue Mar 07 23:59:59 2000", "Wed Mar 08 00:00:01 2000",
                           "Fri Mar 10 10:00:00 2000", "Thu Mar 09 12:00:00 2000"};
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < 5; ++i) {
        // Positions the fix record holds exactly: minutes to three decimals.
        const double lat = (i % 2 ? -1 : 1) * (10 + i + (12.345 + i) / 60);
        const double lon = (i % 2 ? 1 : -1) * (100 + i + (45.678 - i) / 60);
        positions.emplace_back(lat, lon);
    }
    const double altitudes[] = {1234, -12, 0, 99999, 5};
    for (int i = 0; i < 5; ++i) {
        current.record_name = i == 0 ? "N;0;;" : "T;0;;";
        current.latitude = positions[i].first;
        current.longitude = positions[i].second;
        current.date_text = dates[i];
        if (altitudes[i] != 0)
            set_altitude(current, altitudes[i]);
        else
            clear_altitude(current);
        push_track(current, stores);
    }
    write_output("out.igc", write_igc);
    reset_run_for_test();
    read_input("out.igc");
    ASSERT_EQ(stores.track_count, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        decode_track_point(current, stores, i + 1, false);
        // The store keeps six decimals of a degree.
        EXPECT_NEAR(current.latitude, positions[i].first, 5e-7);
        EXPECT_NEAR(current.longitude, positions[i].second, 5e-7);
        EXPECT_EQ(current.date_text, dates[i]);
        EXPECT_EQ(current.altitude_known, altitudes[i] != 0);
        if (altitudes[i] != 0) {
            EXPECT_DOUBLE_EQ(current.altitude, altitudes[i]);
        }
        EXPECT_EQ(current.segment_start, i == 0);
    }
}

// A logger's file: the long date header, an I record (the extension columns
// after the altitudes are passed over), pressure altitude only on one fix, a
// flight over midnight, a task, and lines that are no records.
TEST_F(IgcTest, LoggerFileWithTaskExtensionsAndMidnight) {
    write_file("flight.igc",
               "AXXX001 logger\r\n"
               "HFDTEDATE:311299,01\r\n"
               "HFPLTPILOTINCHARGE:Jane Doe\r\n"
               "I023638FXA3940SIU\r\n"
               "C311299235000000000000101Out and return\r\n"
               "C0000000N00000000E\r\n"
               "C5110179N00102644WLasham\r\n"
               "C5120000N00200000WTurn\r\n"
               "C5110179N00102644WLasham\r\n"
               "C0000000N00000000E\r\n"
               "B2359585110179N00102644WA00100001200304\r\n"
               "B2359595110179N00102644WA0011000000\r\n"
               "B0000015110180N00102645WV00120001220309\r\n"
               "B00000X5110180N00102645WA0012000122\r\n"
               "B0000025110180N00102645W\r\n"
               "LXXX comment\r\n");
    ::testing::internal::CaptureStderr();
    read_input("flight.igc");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Skipped line 14 of"), std::string::npos) << errors;
    EXPECT_NE(errors.find("line 15 of"), std::string::npos) << errors;
    ASSERT_EQ(stores.track_count, 3);
    const char* dates[] = {"Fri Dec 31 23:59:58 1999", "Fri Dec 31 23:59:59 1999", "Sat Jan 01 00:00:01 2000"};
    const double altitudes[] = {120, 110, 122};  // GNSS, else pressure
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        decode_track_point(current, stores, i + 1, false);
        EXPECT_EQ(current.date_text, dates[i]);
        EXPECT_DOUBLE_EQ(current.altitude, altitudes[i]);
    }
    EXPECT_NEAR(current.latitude, 51 + 10.18 / 60, 5e-7);
    EXPECT_NEAR(current.longitude, -(1 + 2.645 / 60), 5e-7);
    // The task's points without the undeclared take-off and landing at 0,0.
    EXPECT_EQ(stores.routes.point(1, 1).rfind("W;0;START;Lasham", 0), 0u) << stores.routes.point(1, 1);
    EXPECT_NE(stores.routes.point(1, 1).find("Out and return"), std::string::npos) << stores.routes.point(1, 1);
    EXPECT_EQ(stores.routes.point(1, 2).rfind("W;0;TURN01;Turn", 0), 0u) << stores.routes.point(1, 2);
    EXPECT_EQ(stores.routes.point(1, 3).rfind("W;0;FINISH;Lasham", 0), 0u) << stores.routes.point(1, 3);
    EXPECT_TRUE(stores.routes.point(1, 4).empty());
}

}  // namespace
}  // namespace tesk
