// NMEA written by tesk, read back by GPSBabel and by tesk.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

// A track in all four quarters of the globe that crosses midnight (UTC),
// with and without altitudes, and two waypoints.
constexpr const char* kInput =
    "W  START           N47 36.2540 W122 19.8930 Tue Mar 07 14:00:00 2000\r\n"
    "W  FINISH          S33 52.1280 E151 12.5580 Tue Mar 07 14:00:00 2000\r\n"
    "T  N47 36.2540 W122 19.8930 Tue Mar 07 14:05:09 2000\r\n"
    "T  S10 30.2549 E007 15.0000 Tue Mar 07 23:59:59 2000\r\n"
    "T  S00 00.0010 W000 00.5000 Wed Mar 08 00:00:01 2000\r\n"
    "T  N59 54.7407 E010 45.2593 Wed Mar 08 09:30:00 2000\r\n";

struct Point {
    double latitude, longitude;
    const char* time;
};

constexpr Point kTrack[] = {
    {47 + 36.254 / 60, -(122 + 19.893 / 60), "2000-03-07T14:05:09Z"},
    {-(10 + 30.2549 / 60), 7.25, "2000-03-07T23:59:59Z"},
    {-0.001 / 60, -0.5 / 60, "2000-03-08T00:00:01Z"},
    {59 + 54.7407 / 60, 10 + 45.2593 / 60, "2000-03-08T09:30:00Z"},
};

TEST(NmeaGpsbabelTest, GpsbabelReadsTheSamePositionsAndTimes) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("nmea");
    dir.write("track.txt", kInput);
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.txt -o track.nmea"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i nmea -f track.nmea -o gpx -F back.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log") << dir.read("track.nmea");
    const std::string gpx = dir.read("back.gpx");
    const auto points = peer::gpx_track_points(gpx);
    ASSERT_EQ(points.size(), std::size(kTrack)) << gpx;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The store keeps six decimals of a degree.
        EXPECT_NEAR(points[i].latitude, kTrack[i].latitude, 6e-7);
        EXPECT_NEAR(points[i].longitude, kTrack[i].longitude, 6e-7);
        EXPECT_EQ(points[i].time, kTrack[i].time);
    }
    EXPECT_NE(gpx.find("<name>START</name>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<wpt lat=\"-33.868800000\" lon=\"151.209300000\">"), std::string::npos) << gpx;

    // tesk reads its own file back: the same track points, and the waypoints
    // at the same positions (WPL carries no time).
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.nmea -o again.txt"), "again"), 0) << dir.read("again.log");
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.txt -o first.txt"), "first"), 0);
    auto points_of = [](const std::string& text) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("T  ", 0) == 0 || line.rfind("W  ", 0) == 0) kept += line.substr(0, 44) + "\n";
        return kept;
    };
    EXPECT_EQ(points_of(dir.read("again.txt")), points_of(dir.read("first.txt")));
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

bool gpsdecode_available() { return std::system("command -v gpsdecode >/dev/null 2>&1") == 0; }

TEST(NmeaGpsdecodeTest, GpsdecodeReadsTheSamePositionsAndTimes) {
    if (!gpsdecode_available()) GTEST_SKIP() << "gpsdecode is not installed";
    peer::ScratchDir dir("nmea_gpsd");
    // Dates after gpsd's release, which it would otherwise move on by 1024 weeks.
    dir.write("track.txt",
              "T  N47 36.2540 W122 19.8930 Sun Mar 03 23:59:58 2024\r\n"
              "T  S10 30.2549 E007 15.0000 Sun Mar 03 23:59:59 2024\r\n"
              "T  S00 00.0010 W000 00.5000 Mon Mar 04 00:00:01 2024\r\n"
              "T  N59 54.7407 E010 45.2593 Mon Mar 04 09:30:00 2024\r\n");
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.txt -o track.nmea"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsdecode < track.nmea", "gpsdecode"), 0) << dir.read("gpsdecode.log");
    const std::string reports = dir.read("gpsdecode.log");
    // gpsd reports a cycle once it has seen the sentence that ends one, so
    // the first point does not come out; the others must, as stored (six
    // decimals of a degree).
    const char* expected[] = {
        "\"time\":\"2024-03-03T23:59:59.000Z\",\"ept\":0.005,\"lat\":-10.504248000,\"lon\":7.250000000",
        "\"time\":\"2024-03-04T00:00:01.000Z\",\"ept\":0.005,\"lat\":-0.000017000,\"lon\":-0.008333000",
        "\"time\":\"2024-03-04T09:30:00.000Z\",\"ept\":0.005,\"lat\":59.912345000,\"lon\":10.754322000",
    };
    for (const char* report : expected) EXPECT_NE(reports.find(report), std::string::npos) << report << "\n" << reports;
}

}  // namespace
}  // namespace tesk
