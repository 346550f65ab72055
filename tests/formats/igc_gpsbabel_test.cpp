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

}  // namespace
}  // namespace tesk
