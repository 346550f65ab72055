// GPX files against GPSBabel's "gpx" format: what tesk writes is well-formed
// and GPSBabel reads it with the same names, positions, times, altitudes,
// symbols and segment starts; what GPSBabel writes tesk reads with the same
// data; and the symbol names tesk writes are the ones GPSBabel's Garmin
// symbol table knows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

using peer::expect_same_points;
using peer::gpx_points;
using peer::GpxRecord;
using peer::tesk_command;

bool xmllint_available() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// Mixed-case names, altitudes (0 m and below sea level among them), times,
// Garmin symbol names, a route and a track of two segments.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="47.6097" lon="-122.3422"><ele>56.4</ele><time>2000-03-07T14:05:09Z</time>
    <name>Market</name><cmt>Pike Place</cmt><sym>Shopping Center</sym></wpt>
  <wpt lat="-33.856784" lon="151.215297"><ele>0</ele><time>2001-06-30T10:30:00+10:00</time>
    <name>Opera &amp; Co</name><sym>Boat Ramp</sym></wpt>
  <wpt lat="31.5590" lon="35.4732"><ele>-430.5</ele><time>2010-01-01T00:00:00Z</time>
    <name>Dead Sea</name><sym>Swimming Area</sym></wpt>
  <rte><name>Ferry run</name>
    <rtept lat="47.6025" lon="-122.3394"><name>Pier 52</name><time>2000-03-07T15:00:00Z</time><sym>Waypoint</sym></rtept>
    <rtept lat="47.6228" lon="-122.5107"><ele>3</ele><name>Bainbridge</name><time>2000-03-07T15:35:00Z</time><sym>Waypoint</sym></rtept>
  </rte>
  <trk><trkseg>
    <trkpt lat="47.6097" lon="-122.3422"><ele>56.4</ele><time>2000-03-07T14:05:09Z</time></trkpt>
    <trkpt lat="47.6101" lon="-122.3430"><ele>57</ele><time>2000-03-07T14:06:09Z</time></trkpt>
  </trkseg><trkseg>
    <trkpt lat="47.6110" lon="-122.3441"><ele>58.25</ele><time>2000-03-07T14:20:00Z</time></trkpt>
    <trkpt lat="-0.000001" lon="-179.999999"><ele>1</ele><time>2000-03-07T14:21:00Z</time></trkpt>
  </trkseg></trk>
</gpx>
)";

TEST(GpxGpsbabelTest, GpsbabelReadsWhatTeskWrites) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("gpx_out");
    dir.write("trip.gpx", kFixture);
    ASSERT_EQ(dir.run(tesk_command("-i trip.gpx -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    if (xmllint_available()) {
        EXPECT_EQ(dir.run("xmllint --noout tesk.gpx", "xmllint"), 0) << dir.read("xmllint.log");
    }
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f tesk.gpx -o gpx -F babel.gpx", "gpsbabel"), 0) << dir.read("gpsbabel.log");

    // tesk writes waypoints sorted by name; GPSBabel keeps that order.
    const std::vector<GpxRecord> tesk = gpx_points(dir.read("tesk.gpx"));
    ASSERT_EQ(tesk.size(), 9u) << dir.read("tesk.gpx");
    EXPECT_EQ(tesk[0].name, "Dead Sea");
    EXPECT_EQ(tesk[0].ele, "-430.5");
    EXPECT_EQ(tesk[1].time, "2000-03-07T14:05:09Z");
    EXPECT_EQ(tesk[2].name, "Opera &amp; Co");
    EXPECT_EQ(tesk[2].time, "2001-06-30T00:30:00Z");
    EXPECT_EQ(tesk[2].ele, "0");
    EXPECT_EQ(tesk[8].segment, 2);
    expect_same_points(tesk, gpx_points(dir.read("babel.gpx")), true);
}

TEST(GpxGpsbabelTest, TeskReadsWhatGpsbabelWrites) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("gpx_in");
    dir.write("trip.gpx", kFixture);
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f trip.gpx -o gpx -F babel.gpx", "gpsbabel"), 0) << dir.read("gpsbabel.log");
    // -s keeps GPSBabel's order of the waypoints.
    ASSERT_EQ(dir.run(tesk_command("-s -i babel.gpx -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    const std::vector<GpxRecord> babel = gpx_points(dir.read("babel.gpx"));
    ASSERT_EQ(babel.size(), 9u) << dir.read("babel.gpx");
    expect_same_points(babel, gpx_points(dir.read("tesk.gpx")), true);
}

// Garmin's own symbol names, as GPSBabel's Garmin database format knows them:
// a name survives GPX -> .gdb -> GPX only when GPSBabel maps it to a Garmin
// symbol number and back to the same name.
TEST(GpxGpsbabelTest, SymbolNamesAreThoseOfGarminsSoftware) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("gpx_sym");
    // Garmin symbol numbers of several families of the table, written by
    // tesk through the native text format, which carries symbol numbers.
    const int symbols[] = {18, 0, 7, 10, 14, 19, 150, 151, 156, 158, 170, 178, 8196, 8198, 8203, 8214, 16384, 16402};
    std::string text = "M DMM\r\n";
    for (std::size_t i = 0; i < std::size(symbols); ++i)
        text += "W  S" + std::to_string(100 + i) + "            N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000 x;" +
                std::to_string(symbols[i]) + ";1;0\r\n";
    dir.write("symbols.txt", text);
    ASSERT_EQ(dir.run(tesk_command("-i symbols.txt -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f tesk.gpx -o gdb -F s.gdb && gpsbabel -i gdb -f s.gdb -o gpx -F babel.gpx",
                      "gpsbabel"),
              0)
        << dir.read("gpsbabel.log");
    const std::vector<GpxRecord> tesk = gpx_points(dir.read("tesk.gpx"));
    const std::vector<GpxRecord> babel = gpx_points(dir.read("babel.gpx"));
    ASSERT_EQ(tesk.size(), std::size(symbols));
    ASSERT_EQ(babel.size(), tesk.size());
    for (std::size_t i = 0; i < tesk.size(); ++i) {
        SCOPED_TRACE(tesk[i].name);
        EXPECT_EQ(babel[i].name, tesk[i].name);
        EXPECT_EQ(babel[i].sym, tesk[i].sym);
    }
}

}  // namespace
}  // namespace tesk
