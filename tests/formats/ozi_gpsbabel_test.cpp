// OziExplorer files against GPSBabel's "ozi" format: what tesk writes GPSBabel
// reads with the same names, positions and point counts, and what GPSBabel
// writes tesk reads with the same names and positions.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

using peer::tesk_command;

// Runs tesk and GPSBabel as separate programs on files in a scratch directory and compares the
// positions, names and counts they arrive at. One test sends tesk's files to GPSBabel, one goes
// the other way, and one gives both programs the same files on older datums. Each writes its
// input, runs the commands in order and only then reads the results, which small text parsers turn
// into points or lines. Names from GPX are compared without outer spaces and in upper case, so
// padding and letter case do not count as differences. Where GPSBabel is not installed the tests
// are skipped.
std::string trimmed_upper(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // A text of nothing but spaces is already empty here and gives npos, which substr would answer
    // with an exception, so that case is handled apart.
    std::size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A position in signed degrees, south and west negative. The name stays empty where only the place
// is compared.
struct Point {
    std::string name;
    double latitude;
    double longitude;
};

// The points of the elements tag ("wpt", "rtept" or "trkpt") of a GPX text
// as GPSBabel writes it, in file order.
std::vector<Point> gpx_points(const std::string& gpx, const std::string& tag) {
    // The space before the name and the =" after it make sure a whole attribute is matched. The 3
    // added to the name's length skips those three characters, so for lat the number starts 6
    // characters on. A missing attribute gives NaN, which fails each later comparison instead of
    // passing as 0.
    auto attribute = [](const std::string& head, const std::string& name) {
        const std::size_t at = head.find(" " + name + "=\"");
        if (at == std::string::npos) return std::nan("");
        return std::strtod(head.c_str() + at + name.size() + 3, nullptr);
    };
    std::vector<Point> points;
    // The space after the tag keeps a longer tag with the same beginning from matching.
    const std::string open = "<" + tag + " ", close = "</" + tag + ">";
    for (std::size_t at = gpx.find(open); at != std::string::npos; at = gpx.find(open, at + 1)) {
        const std::size_t end = gpx.find(close, at);
        // Without a closing tag the rest of the text is taken as the element.
        const std::string element = gpx.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Cut at the first > so attributes are looked for in the opening tag only, not in elements
        // nested inside.
        const std::string head = element.substr(0, element.find('>'));
        std::string name;
        // The 6 is the length of <name>. In <name>Camp</name> the closing tag starts at 10, so 10
        // - 0 - 6 gives the 4 letters. A point without a name is kept with an empty one.
        if (const std::size_t n = element.find("<name>"); n != std::string::npos)
            name = trimmed_upper(element.substr(n + 6, element.find("</name>", n) - n - 6));
        points.push_back({name, attribute(head, "lat"), attribute(head, "lon")});
    }
    return points;
}

// Moves on by one character after each match, so overlapping matches would count too; the tags
// counted here cannot overlap.
std::size_t count_of(const std::string& text, const std::string& pattern) {
    std::size_t n = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++n;
    return n;
}

// The data lines of one type letter ("W  ", "T  ", "R  ") of a native text.
std::vector<std::string> native_lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline cuts at the line feed only, so the carriage return of a CRLF file would
        // otherwise stay and spoil comparisons of whole lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Searching backwards from position 0 can match only at the start of the line. Route
        // points are W lines as well, so the prefix "W  " finds them along with waypoints.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Waypoints, a route of three points and a track of two segments. The route
// points are not waypoints of their own, so the waypoint file holds only the
// two waypoints.
constexpr const char* kNativeFixture =
    "D WGS-84\r\n"
    "M DMM\r\n"
    "W  CAMP            N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000 Base camp;   18;1;0\r\n"
    "W  SOUTHPOLEVIEW   S89 59.9940 E179 59.9940 Wed Jun 30 08:30:00 2021 Far away;   18;5;0\r\n"
    "R  01 RIVER WALK\r\n"
    "W  BRIDGE          N47 36.2540 W122 19.8930 Tue Mar 07 15:00:00 2000 Old bridge;   18;1;0\r\n"
    "W  WEIR            N47 36.5000 W122 20.0000 Tue Mar 07 15:30:00 2000 ;   18;1;0\r\n"
    "W  MILL            S00 30.0000 W000 15.0000 Tue Mar 07 16:00:00 2000 Old mill;   18;1;0\r\n"
    "E  01\r\n"
    "N  New Track Start\r\n"
    "T  N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000\r\n"
    "T  N47 30.6000 W122 15.6000 Tue Mar 07 14:06:09 2000\r\n"
    "T  N47 31.2000 W122 16.2000 Tue Mar 07 14:07:09 2000\r\n"
    "N  New Track Start\r\n"
    "T  S33 30.0000 E151 07.5000 Tue Mar 07 23:59:59 2000\r\n"
    "T  S33 30.6000 E151 08.1000 Wed Mar 08 00:00:59 2000\r\n";

// Holds the scratch directory of one test and the check that GPSBabel can be run.
class OziGpsbabelTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no test needs the check itself.
    void SetUp() override {
        if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    }
    // Named after the running test, so the tests of this fixture do not meet each other's files,
    // several of which share a name.
    peer::ScratchDir dir_{std::string("ozi_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(OziGpsbabelTest, GpsbabelReadsTesksFiles) {
    dir_.write("fixture.txt", kNativeFixture);
    ASSERT_EQ(dir_.run(tesk_command("-i fixture.txt -o t.wpt -o t.rte -o t.plt"), "tesk"), 0) << dir_.read("tesk.log");
    // Each file is converted by a run of its own into a GPX file named after it, such as
    // t.wpt.gpx, so waypoints, route and track cannot mix in one result.
    for (const char* name : {"t.wpt", "t.rte", "t.plt"}) {
        const std::string gpx = std::string(name) + ".gpx";
        ASSERT_EQ(dir_.run("gpsbabel -i ozi -f " + std::string(name) + " -o gpx -F " + gpx, "babel"), 0)
            << name << ": " << dir_.read("babel.log");
    }

    const std::vector<Point> waypoints = gpx_points(dir_.read("t.wpt.gpx"), "wpt");
    ASSERT_EQ(waypoints.size(), 2u);
    EXPECT_EQ(waypoints[0].name, "CAMP");
    EXPECT_NEAR(waypoints[0].latitude, 47.5, 1e-6);
    EXPECT_NEAR(waypoints[0].longitude, -122.25, 1e-6);
    EXPECT_EQ(waypoints[1].name, "SOUTHPOLEVIEW");
    // Minutes become degrees by dividing by 60: 59.994 / 60 is 0.9999, so the point lies at
    // -89.9999, 179.9999, close to the pole and the 180th meridian but not on them. The tolerance
    // of 1e-6 degrees is about 0.1 m of latitude.
    EXPECT_NEAR(waypoints[1].latitude, -(89 + 59.994 / 60), 1e-6);
    EXPECT_NEAR(waypoints[1].longitude, 179 + 59.994 / 60, 1e-6);

    const std::string route_gpx = dir_.read("t.rte.gpx");
    EXPECT_EQ(count_of(route_gpx, "<rte>"), 1u);
    // The closing tag is left out of the pattern, so anything after the name, such as padding, is
    // accepted.
    EXPECT_NE(route_gpx.find("<name>RIVER WALK"), std::string::npos);
    const std::vector<Point> route = gpx_points(route_gpx, "rtept");
    ASSERT_EQ(route.size(), 3u);
    // MILL has zero whole degrees in both directions, so its minus signs rest on the letters S and
    // W alone and would be lost if the sign were taken from the degrees.
    const Point expected_route[] = {
        {"BRIDGE", 47 + 36.254 / 60, -(122 + 19.893 / 60)}, {"WEIR", 47 + 36.5 / 60, -(122 + 20.0 / 60)},
        {"MILL", -0.5, -0.25}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(route[i].name, expected_route[i].name);
        EXPECT_NEAR(route[i].latitude, expected_route[i].latitude, 1e-6) << route[i].name;
        EXPECT_NEAR(route[i].longitude, expected_route[i].longitude, 1e-6) << route[i].name;
    }

    const std::string track_gpx = dir_.read("t.plt.gpx");
    EXPECT_EQ(count_of(track_gpx, "<trkseg>"), 2u);  // a segment start begins a new track there
    const std::vector<Point> track = gpx_points(track_gpx, "trkpt");
    ASSERT_EQ(track.size(), 5u);
    // Points 0 to 2 belong to the first segment and 3 and 4 to the second, so these checks touch
    // both ends of each.
    EXPECT_NEAR(track[0].latitude, 47.5, 1e-6);
    EXPECT_NEAR(track[2].longitude, -(122 + 16.2 / 60), 1e-6);
    EXPECT_NEAR(track[3].latitude, -33.5, 1e-6);
    EXPECT_NEAR(track[4].longitude, 151 + 8.1 / 60, 1e-6);
}

// Positions whose degrees-and-minutes text is exact, so that tesk's native
// lines can be compared whole; names in mixed case, which tesk stores upper-cased.
constexpr const char* kGpxFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="47.5" lon="-122.25"><time>2000-03-07T14:05:09Z</time><name>Camp</name><desc>Base camp</desc></wpt>
<wpt lat="-33.5" lon="151.125"><time>2000-03-07T23:59:59Z</time><name>Harbour</name></wpt>
<rte><name>Walk</name>
<rtept lat="0.03125" lon="7.75"><name>Start</name></rtept>
<rtept lat="-0.5" lon="-0.25"><name>Finish</name></rtept>
</rte>
<trk><name>Day</name><trkseg>
<trkpt lat="47.5" lon="-122.25"><time>2000-03-07T14:05:09Z</time></trkpt>
<trkpt lat="47.51" lon="-122.26"><time>2000-03-07T14:06:09Z</time></trkpt>
<trkpt lat="47.52" lon="-122.27"><time>2000-03-07T14:07:09Z</time></trkpt>
</trkseg></trk>
</gpx>
)";

TEST_F(OziGpsbabelTest, TeskReadsGpsbabelsFiles) {
    dir_.write("fixture.gpx", kGpxFixture);
    // GPSBabel writes babel.wpt, babel.rte and babel.plt from one name.
    ASSERT_EQ(dir_.run("gpsbabel -i gpx -f fixture.gpx -o ozi -F babel.wpt", "babel"), 0) << dir_.read("babel.log");

    ASSERT_EQ(dir_.run(tesk_command("-i babel.wpt -o w.txt"), "tesk"), 0) << dir_.read("tesk.log");
    const std::vector<std::string> waypoints = native_lines(dir_.read("w.txt"), "W  ");
    ASSERT_EQ(waypoints.size(), 2u);
    // The first 68 characters run through the year: 3 for the type, 16 for the name, 12 and 13 for
    // the position and 24 for the date. What follows, such as the description, is not compared.
    EXPECT_EQ(waypoints[0].substr(0, 68), "W  CAMP            N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000");
    EXPECT_EQ(waypoints[1].substr(0, 68), "W  HARBOUR         S33 30.0000 E151 07.5000 Tue Mar 07 23:59:59 2000");

    ASSERT_EQ(dir_.run(tesk_command("-i babel.rte -o r.txt"), "tesk"), 0) << dir_.read("tesk.log");
    const std::string routes = dir_.read("r.txt");
    // Comparing the whole list also requires that there is exactly one route.
    EXPECT_EQ(native_lines(routes, "R  "), std::vector<std::string>{"R  01 WALK"});
    const std::vector<std::string> points = native_lines(routes, "W  ");
    ASSERT_EQ(points.size(), 2u);
    // The cut at 43 stops after the position, since the route points of the fixture have no time.
    // 0.03125 degrees times 60 is 1.875 minutes.
    EXPECT_EQ(points[0].substr(0, 43), "W  START           N00 01.8750 E007 45.0000");
    EXPECT_EQ(points[1].substr(0, 43), "W  FINISH          S00 30.0000 W000 15.0000");

    ASSERT_EQ(dir_.run(tesk_command("-i babel.plt -o t.txt"), "tesk"), 0) << dir_.read("tesk.log");
    const std::string track = dir_.read("t.txt");
    EXPECT_EQ(native_lines(track, "N  ").size(), 1u);
    // Whole lines are compared here, so the number of points, their order and their seconds must
    // all agree. 47.51 degrees is 47 degrees 30.6 minutes.
    EXPECT_EQ(native_lines(track, "T  "), (std::vector<std::string>{
                                              "T  N47 30.0000 W122 15.0000 Tue Mar 07 14:05:09 2000",
                                              "T  N47 30.6000 W122 15.6000 Tue Mar 07 14:06:09 2000",
                                              "T  N47 31.2000 W122 16.2000 Tue Mar 07 14:07:09 2000",
                                          }));
}

// The positions of an OziExplorer waypoint or track file as tesk writes it
// (always on WGS 84): the latitude and longitude columns of its data lines.
std::vector<Point> ozi_positions(const std::string& text, int header_lines, int latitude_column) {
    // latitude_column counts from 1 and the longitude is the column after it. With 3, as for
    // waypoints, the latitude is fields[2] and the longitude fields[3].
    std::vector<Point> points;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        if (++number <= header_lines) continue;
        std::vector<std::string> fields;
        std::istringstream cut(line);
        for (std::string field; std::getline(cut, field, ',');) fields.push_back(field);
        // Leaves out lines too short to hold both columns, such as an empty one, which also keeps
        // the indexes below in range.
        if (static_cast<int>(fields.size()) < latitude_column + 1) continue;
        points.push_back({"", std::strtod(fields[latitude_column - 1].c_str(), nullptr),
                          std::strtod(fields[latitude_column].c_str(), nullptr)});
    }
    return points;
}

// Metres between two nearby positions.
double metres_between(const Point& a, const Point& b) {
    // Treats the ground as flat, which holds for points close together and on the same side of the
    // 180th meridian. A degree of longitude shrinks with the cosine of the latitude, to about 85
    // km at 40 degrees.
    const double metres_per_degree = 111320.0;
    const double north = (a.latitude - b.latitude) * metres_per_degree;
    const double east = (a.longitude - b.longitude) * metres_per_degree * std::cos(a.latitude * M_PI / 180);
    return std::hypot(north, east);
}

// Both programs must apply the datum named in the file, and their results are compared with each
// other, not with fixed numbers, so the test holds no shift values of its own.
TEST_F(OziGpsbabelTest, FilesOnOtherDatumsLandWhereGpsbabelPutsThem) {
    struct Case {
        const char* datum;
        Point places[2];  // on that datum, where it is used
    };
    const Case cases[] = {
        {"NAD27 CONUS", {{"", 40.0, -100.0}, {"", 47.604233, -122.33155}}},
        {"European 1950", {{"", 48.8583, 2.2945}, {"", 41.9, 12.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datum);
        // The waypoint and the track file get the same places. The datum is the second line of
        // both; the waypoint header has 4 lines and the track header 6, the last of which is the
        // point count.
        std::ostringstream wpt, plt;
        wpt << "OziExplorer Waypoint File Version 1.1\r\n" << c.datum << "\r\nReserved 2\r\nReserved 3\r\n";
        plt << "OziExplorer Track Point File Version 2.1\r\n" << c.datum
            << "\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,Track,0,0,2,8421376\r\n2\r\n";
        int n = 0;
        for (const Point& p : c.places) {
            ++n;
            char line[200];
            // Six decimals of a degree are about 0.1 m, well below the 1 m allowed later. The date
            // 36526.5 is noon on 1 January 2000, the same time the track lines spell out.
            std::snprintf(line, sizeof line, "%4d,P%d,%11.6f,%11.6f,36526.500000,  0, 1, 3, 0, 65535,, 0, 0, 0, -777\r\n",
                          n, n, p.latitude, p.longitude);
            wpt << line;
            // The third column is 1 on the first point only, so both points belong to one segment.
            std::snprintf(line, sizeof line, "%11.6f,%11.6f,%d, -777.0,36526.5000000, 01-Jan-00, 12:00:00 PM\r\n",
                          p.latitude, p.longitude, n == 1 ? 1 : 0);
            plt << line;
        }
        dir_.write("d.wpt", wpt.str());
        dir_.write("d.plt", plt.str());
        ASSERT_EQ(dir_.run("gpsbabel -i ozi -f d.wpt -o gpx -F w.gpx", "babel"), 0) << dir_.read("babel.log");
        ASSERT_EQ(dir_.run("gpsbabel -i ozi -f d.plt -o gpx -F t.gpx", "babel"), 0) << dir_.read("babel.log");
        ASSERT_EQ(dir_.run(tesk_command("-s -i d.wpt -o w.wpt"), "tesk"), 0) << dir_.read("tesk.log");
        ASSERT_EQ(dir_.run(tesk_command("-i d.plt -o t.plt"), "tesk"), 0) << dir_.read("tesk.log");

        const std::vector<Point> babel_waypoints = gpx_points(dir_.read("w.gpx"), "wpt");
        const std::vector<Point> babel_track = gpx_points(dir_.read("t.gpx"), "trkpt");
        // The files tesk writes have the same layout as those made above: 4 header lines with the
        // latitude in column 3, and 6 header lines with the latitude in column 1.
        const std::vector<Point> tesk_waypoints = ozi_positions(dir_.read("w.wpt"), 4, 3);
        const std::vector<Point> tesk_track = ozi_positions(dir_.read("t.plt"), 6, 1);
        ASSERT_EQ(babel_waypoints.size(), 2u);
        ASSERT_EQ(babel_track.size(), 2u);
        ASSERT_EQ(tesk_waypoints.size(), 2u);
        ASSERT_EQ(tesk_track.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // A NaN from a missing attribute would fail this too, since no comparison with NaN is
            // true.
            EXPECT_LT(metres_between(tesk_waypoints[i], babel_waypoints[i]), 1.0) << "waypoint " << i;
            EXPECT_LT(metres_between(tesk_track[i], babel_track[i]), 1.0) << "track point " << i;
            // The datum moved the point: the file was not read as WGS 84.
            EXPECT_GT(metres_between(tesk_waypoints[i], c.places[i]), 20.0) << "waypoint " << i;
        }
    }
}

}  // namespace
}  // namespace tesk
