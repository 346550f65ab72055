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

namespace tesk {
namespace {

// A log of half-second epochs with satellites, HDOP, geoid separation, speed
// and course: tesk's NMEA of it (GGA, RMC, VTG) gives gpsdecode and GPSBabel
// the same fixes, fractions of the second included.
constexpr const char* kValuesLog =
    "$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\n"
    "$GPRMC,120000.00,A,4807.038,N,01131.000,E,022.4,084.4,050324,,\n"
    "$GPGGA,120000.50,4807.040,N,01131.012,E,1,09,1.1,545.6,M,46.9,M,,\n"
    "$GPRMC,120000.50,A,4807.040,N,01131.012,E,022.6,084.5,050324,,\n"
    "$GPGGA,120001.00,4807.042,N,01131.024,E,1,10,1.2,545.8,M,46.9,M,,\n"
    "$GPRMC,120001.00,A,4807.042,N,01131.024,E,010.0,090.0,050324,,\n"
    "$GPGGA,120001.50,4807.044,N,01131.036,E,1,10,1.2,546.0,M,46.9,M,,\n"
    "$GPRMC,120001.50,A,4807.044,N,01131.036,E,000.0,,050324,,\n";

TEST(NmeaGpsdecodeTest, WrittenValuesAndFractionsReadBackByGpsdecodeAndGpsbabel) {
    if (!gpsdecode_available() || !peer::gpsbabel_available())
        GTEST_SKIP() << "gpsdecode or gpsbabel is not installed";
    peer::ScratchDir dir("nmea_values");
    dir.write("in.nmea", kValuesLog);
    ASSERT_EQ(dir.run(peer::tesk_command("-i in.nmea -o out.nmea"), "tesk"), 0) << dir.read("tesk.log");
    const std::string written = dir.read("out.nmea");
    EXPECT_NE(written.find("$GPVTG,84.5,T,,M,22.6,N,41.855,K,A*"), std::string::npos) << written;
    ASSERT_EQ(dir.run("gpsdecode < out.nmea", "gpsdecode"), 0) << dir.read("gpsdecode.log");
    const std::string reports = dir.read("gpsdecode.log");
    // The first cycle never comes out of gpsd; the others must, to the
    // fraction, with their values (speed in m/s, track, geoid separation).
    const char* expected[] = {
        ("\"time\":\"2024-03-05T12:00:00.500Z\",\"ept\":0.005,\"lat\":48.117333333,\"lon\":11.516866667,"
         "\"altHAE\":592.5000,\"altMSL\":545.6000,\"alt\":545.6000,\"track\":84.5000"),
        "\"speed\":11.626,",
        "\"geoidSep\":46.900,",
        "\"time\":\"2024-03-05T12:00:01.000Z\",\"ept\":0.005,\"lat\":48.117366667,\"lon\":11.517066667",
        "\"time\":\"2024-03-05T12:00:01.500Z\",\"ept\":0.005,\"lat\":48.117400000,\"lon\":11.517266667",
    };
    for (const char* report : expected) EXPECT_NE(reports.find(report), std::string::npos) << report << "\n" << reports;

    ASSERT_EQ(dir.run("gpsbabel -t -i nmea -f out.nmea -o unicsv -F back.csv", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    std::string csv = dir.read("back.csv");
    std::erase(csv, '\r');
    EXPECT_EQ(csv,
              "No,Latitude,Longitude,Altitude,Speed,Course,FIX,HDOP,Satellites,Date,Time\n"
              "1,48.117300,11.516667,545.4,11.52,84.4,\"3d\",0.90,8,2024/03/05,12:00:00\n"
              "2,48.117333,11.516867,545.6,11.63,84.5,\"3d\",1.10,9,2024/03/05,12:00:00.500\n"
              "3,48.117367,11.517067,545.8,5.14,90.0,\"3d\",1.20,10,2024/03/05,12:00:01\n"
              "4,48.117400,11.517267,546.0,0.00,0.0,\"3d\",1.20,10,2024/03/05,12:00:01.500\n");
}

}  // namespace
}  // namespace tesk
