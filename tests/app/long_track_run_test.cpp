// Whole runs with a track longer than the memory holds: the input is made
// here rather than kept as a case file of several megabytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

constexpr long kPoints = 100000;  // past the 65535 points held in memory

std::string plt_track(long points) {
    std::string text =
        "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
        "0,2,255,Track,0,0,2,8421376\r\n";
    text += std::to_string(points) + "\r\n";
    char line[128];
    for (long i = 0; i < points; ++i) {
        std::snprintf(line, sizeof line, "  %.6f,%.6f,%d, -777.0,%.7f, 01-Jan-00, 12:00:00 PM\r\n",
                      40 + (i % 1000) * 0.0001, -100 - (i / 1000) * 0.0001, i == 0 ? 1 : 0,
                      36526.5 + i / 86400.0);
        text += line;
    }
    return text;
}

// The point lines of a .PLT file (those after its six header lines).
std::vector<std::string> plt_points(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> points;
    long number = 0;
    for (std::string line; std::getline(in, line);)
        if (++number > 6) points.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
    return points;
}

TEST(LongTrackRun, WithoutFTheWholeTrackIsReadAndWritten) {
    peer::ScratchDir dir("long_track");
    dir.write("long.plt", plt_track(kPoints));
    ASSERT_EQ(dir.run(peer::tesk_command("-i long.plt -o out.plt -o out.gpx"), "tesk"), 0) << dir.read("tesk.log");
    EXPECT_EQ(dir.read("tesk.log"), "");
    const std::vector<std::string> in = plt_points(dir.read("long.plt")), out = plt_points(dir.read("out.plt"));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kPoints));
    EXPECT_EQ(out, in);
    const std::string gpx = dir.read("out.gpx");
    long trkpts = 0;
    for (std::size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) ++trkpts;
    EXPECT_EQ(trkpts, kPoints);
}

TEST(LongTrackRun, AGivenLimitStillEndsTheRun) {
    peer::ScratchDir dir("long_track_limit");
    dir.write("long.plt", plt_track(70000));
    EXPECT_EQ(dir.run(peer::tesk_command("-f 65535 -i long.plt -o out.plt"), "tesk"), 3);
    EXPECT_NE(dir.read("tesk.log").find("Too many track points read\n"), std::string::npos) << dir.read("tesk.log");
}

}  // namespace
}  // namespace tesk
