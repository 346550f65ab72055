// GPX files against GPSBabel's "gpx" format: what tesk writes is well-formed
// and GPSBabel reads it with the same names, positions, times, altitudes,
// symbols and segment starts; what GPSBabel writes tesk reads with the same
// data; and the symbol names tesk writes are the ones GPSBabel's Garmin
// symbol table knows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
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
// Everything a GPX record can carry beyond position and time: long names,
// comments, descriptions of several lines, links, types, an unknown symbol,
// fractions of a second, points without a time, and several named tracks.
constexpr const char* kFullRecords = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="47.3769" lon="8.5417"><time>2000-03-07T14:05:09.125Z</time>
    <name>Gleis 7–8, Südeingang Bahnhofstraße West</name><cmt>meet at the clock</cmt>
    <desc>Main hall,
under the angel</desc><link href="https://example.org/s?a=1&amp;b=2"><text>Timetable</text></link>
    <sym>Kiosk 3</sym><type>Transport</type></wpt>
  <wpt lat="47.3700" lon="8.5400"><name>No time at all</name></wpt>
  <rte><name>Old town loop</name><desc>an hour</desc><type>walking</type>
    <rtept lat="47.3717" lon="8.5423"><name>Fraumünster</name><desc>windows</desc></rtept>
    <rtept lat="47.3703" lon="8.5441"><name>Grossmünster</name></rtept></rte>
  <trk><name>Lake shore</name><desc>evening</desc><type>walking</type>
    <trkseg><trkpt lat="47.36" lon="8.54"><time>2000-03-07T18:00:00Z</time><name>Pier</name></trkpt></trkseg>
    <trkseg><trkpt lat="47.361" lon="8.541"/></trkseg></trk>
  <trk><name>Ride home</name>
    <trkseg><trkpt lat="47.37" lon="8.55"><time>2000-03-07T19:00:00.5Z</time></trkpt></trkseg></trk>
</gpx>
)";

// The GPX schema lies beside the source tree (../shared/schemas), or beside
// the directory of worktrees it is one of; "" when there is none.
std::string gpx_schema() {
    for (const char* up : {"/../../shared/schemas/gpx11.xsd", "/../../../shared/schemas/gpx11.xsd"})
        if (std::filesystem::exists(std::string(TESK_TEST_DATA) + up)) return std::string(TESK_TEST_DATA) + up;
    return {};
}

TEST(GpxGpsbabelTest, FullRecordsAreValidGpxAndGpsbabelReadsThem) {
    peer::ScratchDir dir("gpx_full");
    dir.write("full.gpx", kFullRecords);
    ASSERT_EQ(dir.run(tesk_command("-i full.gpx -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    const std::string written = dir.read("tesk.gpx");
    if (!xmllint_available()) GTEST_SKIP() << "xmllint is not installed";
    const std::string schema = gpx_schema();
    if (schema.empty()) GTEST_SKIP() << "no GPX schema in ../shared/schemas beside the source tree";
    EXPECT_EQ(dir.run("xmllint --noout --schema '" + schema + "' tesk.gpx", "xmllint"), 0)
        << dir.read("xmllint.log") << written;
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f tesk.gpx -o gpx,gpxver=1.1 -F babel.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    const std::string babel = dir.read("babel.gpx");
    for (const char* kept : {"<name>Gleis 7–8, Südeingang Bahnhofstraße West</name>", "<cmt>meet at the clock</cmt>",
                             "https://example.org/s?a=1&amp;b=2", "<text>Timetable</text>", "<sym>Kiosk 3</sym>",
                             "<type>Transport</type>", "<name>Old town loop</name>", "<desc>an hour</desc>",
                             "<name>Lake shore</name>", "<desc>evening</desc>", "<name>Ride home</name>",
                             "<name>Pier</name>", "2000-03-07T14:05:09.125Z", "2000-03-07T19:00:00.500Z"}) {
        SCOPED_TRACE(kept);
        EXPECT_NE(babel.find(kept), std::string::npos) << babel;
    }
    // Two tracks, the first of two segments; the points without a time have
    // none (GPSBabel writes the untimed track point as an empty element).
    std::size_t tracks = 0, untimed = 0;
    for (std::size_t at = babel.find("<trk>"); at != std::string::npos; at = babel.find("<trk>", at + 1)) ++tracks;
    for (const GpxRecord& p : gpx_points(babel))
        if (p.tag != "trkpt") untimed += p.time.empty();
    EXPECT_EQ(tracks, 2u);
    EXPECT_EQ(untimed, 3u) << babel;
    EXPECT_NE(babel.find("<trkpt lat=\"47.361000000\" lon=\"8.541000000\"/>"), std::string::npos) << babel;
}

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
