// IGC flight logs written by tesk, read by GPSBabel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

// A track in all four quarters of the globe that crosses midnight (UTC).
constexpr const char* kTrackText =
    "M DMM\r\n"
    "T  N47 36.2540 W122 19.8930 Tue Mar 07 14:05:09 2000\r\n"
    "T  S10 30.2549 E007 15.0000 Tue Mar 07 23:59:59 2000\r\n"
    "T  S00 00.0010 W000 00.5000 Wed Mar 08 00:00:01 2000\r\n"
    "T  N59 54.7407 E010 45.2593 Wed Mar 08 09:30:00 2000\r\n";

struct Fix {
    double latitude, longitude;  // as the fix record holds them: minutes to three decimals
    const char* time;
};

constexpr Fix kFixes[] = {
    {47 + 36.254 / 60, -(122 + 19.893 / 60), "2000-03-07T14:05:09Z"},
    {-(10 + 30.254 / 60), 7.25, "2000-03-07T23:59:59Z"},
    {-0.001 / 60, -0.5 / 60, "2000-03-08T00:00:01Z"},
    {59 + 54.740 / 60, 10 + 45.259 / 60, "2000-03-08T09:30:00Z"},
};

TEST(IgcGpsbabelTest, GpsbabelReadsTheSameFixesAndTimes) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("igc");
    dir.write("track.txt", kTrackText);
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.txt -o flight.igc"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i igc -f flight.igc -o gpx -F flight.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log") << dir.read("flight.igc");

    const auto points = peer::gpx_track_points(dir.read("flight.gpx"));
    ASSERT_EQ(points.size(), std::size(kFixes)) << dir.read("flight.gpx");
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(points[i].latitude, kFixes[i].latitude, 1e-8);
        EXPECT_NEAR(points[i].longitude, kFixes[i].longitude, 1e-8);
        EXPECT_EQ(points[i].time, kFixes[i].time);
    }
}


// A logger's file (long date header, extension columns, a flight over
// midnight, pressure altitude only on one fix, a task): tesk and GPSBabel read
// the same fixes, and the task's points.
TEST(IgcGpsbabelTest, TeskReadsLoggerFilesAsGpsbabelDoes) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("igc_read");
    dir.write("flight.igc",
              "AXXX001 logger\r\n"
              "HFDTEDATE:311299,01\r\n"
              "I023638FXA3940SIU\r\n"
              "C311299235000000000000101Out and return\r\n"
              "C0000000N00000000E\r\n"
              "C5110179N00102644WLasham\r\n"
              "C5120000N00200000WTurn\r\n"
              "C5110179N00102644WLasham\r\n"
              "C0000000N00000000E\r\n"
              "B2359585110179N00102644WA00100001200304\r\n"
              "B2359595110179S00102644EA0011000000\r\n"
              "B0000015110180N00102645WV00120001220309\r\n");
    ASSERT_EQ(dir.run(peer::tesk_command("-i flight.igc -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i igc -f flight.igc -o gpx -F gpsbabel.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    const auto tesk_points = peer::gpx_track_points(dir.read("tesk.gpx"));
    auto babel_points = peer::gpx_track_points(dir.read("gpsbabel.gpx"));
    // GPSBabel gives a pressure altitude track before the GNSS one, of the same fixes.
    ASSERT_EQ(babel_points.size() % tesk_points.size(), 0u);
    babel_points.resize(tesk_points.size());
    ASSERT_EQ(tesk_points.size(), 3u);
    for (std::size_t i = 0; i < tesk_points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(tesk_points[i].latitude, babel_points[i].latitude, 1e-6);
        EXPECT_NEAR(tesk_points[i].longitude, babel_points[i].longitude, 1e-6);
        EXPECT_EQ(tesk_points[i].time, babel_points[i].time.substr(0, 19) + "Z");
    }
    const std::string gpx = dir.read("tesk.gpx");
    for (const char* name : {"<name>START</name>", "<name>TURN01</name>", "<name>FINISH</name>"})
        EXPECT_NE(gpx.find(name), std::string::npos) << name << "\n" << gpx;
}

}  // namespace
}  // namespace tesk
