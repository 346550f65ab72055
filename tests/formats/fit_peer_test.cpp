// FIT and TCX files of tesk read by GPSBabel and by the fit-file-parser npm
// package, and FIT courses of GPSBabel read by tesk: all must give the same
// points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/fit_bytes.h"
#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

// The common form in which the output of the different programs is compared. Time is text with
// whole seconds, so it can be tested for equality.
struct Point {
    double latitude, longitude;
    std::string time;  // "2020-05-01T10:00:00Z"
    double altitude;   // NaN: none
};

// 120 points: more than a route holds, so a course of them is a track.
std::vector<Point> track_points() {
    // Point 75 gets the time 10:01:15. Points 3, 10, 17 and so on have no altitude, so a missing
    // value has to survive between points that have one. The altitude steps of 0.4 m are two
    // fifths of a metre, which FIT can hold.
    std::vector<Point> points;
    for (int i = 0; i < 120; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2020-05-01T10:%02d:%02dZ", i / 60, i % 60);
        points.push_back({47.5 + i * 0.0011, -122.25 + i * 0.0007, time, i % 7 == 3 ? std::nan("") : 100 + i * 0.4});
    }
    return points;
}

std::string track_gpx(const std::vector<Point>& points) {
    std::ostringstream out;
    // The default of six digits would turn -122.2493 into -122.249, an error far above the 1e-6
    // degrees allowed by expect_same_points.
    out.precision(10);
    out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>T</name><trkseg>\n";
    for (const Point& p : points) {
        out << "<trkpt lat=\"" << p.latitude << "\" lon=\"" << p.longitude << "\">";
        // A missing altitude is left out as an element, since a NaN written as text would be no
        // valid number in the GPX.
        if (!std::isnan(p.altitude)) out << "<ele>" << p.altitude << "</ele>";
        out << "<time>" << p.time << "</time></trkpt>\n";
    }
    out << "</trkseg></trk></gpx>\n";
    return out.str();
}

// The points of one kind (trkpt, rtept) of a GPX file, with their ele.
std::vector<Point> gpx_points(const std::string& gpx, const std::string& tag) {
    // The blank before the name keeps it from matching the end of a longer attribute name. The
    // offset of name + 3 skips the blank, the equals sign and the quote, and strtod stops at the
    // closing quote. A missing attribute gives NaN, which fails the later comparison.
    auto attribute = [](const std::string& head, const std::string& name) {
        const std::size_t at = head.find(" " + name + "=\"");
        return at == std::string::npos ? std::nan("") : std::strtod(head.c_str() + at + name.size() + 3, nullptr);
    };
    // Finds the tag only when it has no attributes and returns the text up to the next '<'. Absent
    // and empty elements both give an empty string, which the caller treats as no value.
    auto inner = [](const std::string& element, const std::string& name) {
        const std::size_t at = element.find("<" + name + ">");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 2;
        return element.substr(from, element.find('<', from) - from);
    };
    std::vector<Point> points;
    // The blank after the tag name limits the match to an opening tag with attributes, so closing
    // tags and longer names are passed over.
    for (std::size_t at = gpx.find("<" + tag + " "); at != std::string::npos; at = gpx.find("<" + tag + " ", at + 1)) {
        // The slice ends at the point's own closing tag, so a missing time or altitude is not
        // taken from the point after it.
        const std::string element = gpx.substr(at, gpx.find("</" + tag + ">", at) - at);
        const std::string head = element.substr(0, element.find('>'));
        const std::string time = inner(element, "time");
        const std::string ele = inner(element, "ele");
        // Keeping 19 characters drops fractions of a second and the zone mark:
        // "2020-05-01T10:00:00.000Z" becomes "2020-05-01T10:00:00Z", whichever program wrote it.
        points.push_back({attribute(head, "lat"), attribute(head, "lon"), time.empty() ? "" : time.substr(0, 19) + "Z",
                          ele.empty() ? std::nan("") : std::strtod(ele.c_str(), nullptr)});
    }
    return points;
}

void expect_same_points(const std::vector<Point>& got, const std::vector<Point>& want, const std::string& context) {
    // Ends the function when the counts differ, so the loop cannot index past the shorter list.
    // The assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << context;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Semicircles hold a position to 1e-7 degrees, and the store to 1e-6.
        EXPECT_NEAR(got[i].latitude, want[i].latitude, 1e-6);
        EXPECT_NEAR(got[i].longitude, want[i].longitude, 1e-6);
        EXPECT_EQ(got[i].time, want[i].time);
        // Both sides must have an altitude or both must lack one. The numeric check is done only
        // when one is expected, because a comparison with NaN would always fail.
        EXPECT_EQ(std::isnan(got[i].altitude), std::isnan(want[i].altitude));
        // The nearest fifth is at most 0.1 m away; the tiny extra covers the rounding of the
        // floating point numbers.
        if (!std::isnan(want[i].altitude)) {
            // FIT altitudes are fifths of a metre.
            EXPECT_NEAR(got[i].altitude, want[i].altitude, 0.1 + 1e-9);
        }
    }
}

// Takes one GPX track through each direction, tesk writing for GPSBabel and GPSBabel writing for
// tesk, and compares both results with the original points rather than with each other. A route of
// three points follows the same way.
TEST(FitPeerTest, GpsbabelAndTeskReadEachOthersCourses) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("fit");
    const auto points = track_points();
    dir.write("track.gpx", track_gpx(points));

    // The second argument of run names the log, which is printed when the command fails. Each
    // command needs its own name to keep its log.
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.gpx -o tesk.fit"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i garmin_fit -f tesk.fit -o gpx -F tesk_by_gpsbabel.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    expect_same_points(gpx_points(dir.read("tesk_by_gpsbabel.gpx"), "trkpt"), points, "GPSBabel reading tesk.fit");

    // Starts again from track.gpx, not from the FIT file above, so an error in tesk's writer
    // cannot hide one in its reader.
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f track.gpx -o garmin_fit -F gpsbabel.fit", "gpsbabel_write"), 0)
        << dir.read("gpsbabel_write.log");
    ASSERT_EQ(dir.run(peer::tesk_command("-i gpsbabel.fit -o gpsbabel_by_tesk.gpx"), "tesk_read"), 0)
        << dir.read("tesk_read.log");
    expect_same_points(gpx_points(dir.read("gpsbabel_by_tesk.gpx"), "trkpt"), points, "tesk reading gpsbabel.fit");

    // A short course is a route both ways, the names on its course points.
    dir.write("route.gpx",
              "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><rte><name>Loop</name>\n"
              "<rtept lat=\"47.5\" lon=\"-122.25\"><time>2020-05-01T10:00:00Z</time><name>START</name></rtept>\n"
              "<rtept lat=\"47.51\" lon=\"-122.24\"><time>2020-05-01T10:05:00Z</time><name>MID</name></rtept>\n"
              "<rtept lat=\"47.52\" lon=\"-122.26\"><time>2020-05-01T10:10:00Z</time><name>END</name></rtept>\n"
              "</rte></gpx>\n");
    ASSERT_EQ(dir.run(peer::tesk_command("-i route.gpx -o route.fit"), "tesk_route"), 0) << dir.read("tesk_route.log");
    ASSERT_EQ(dir.run("gpsbabel -i garmin_fit -f route.fit -o gpx -F route_by_gpsbabel.gpx", "gpsbabel_route"), 0)
        << dir.read("gpsbabel_route.log");
    // The source has no altitudes, so NaN here means that neither program may add one.
    const std::vector<Point> route = {{47.5, -122.25, "2020-05-01T10:00:00Z", std::nan("")},
                                      {47.51, -122.24, "2020-05-01T10:05:00Z", std::nan("")},
                                      {47.52, -122.26, "2020-05-01T10:10:00Z", std::nan("")}};
    // GPSBabel gives the course as track points, so trkpt is searched here, while tesk's own
    // reading below must give rtept.
    expect_same_points(gpx_points(dir.read("route_by_gpsbabel.gpx"), "trkpt"), route, "GPSBabel reading route.fit");
    ASSERT_EQ(dir.run(peer::tesk_command("-i route.fit -o route_back.gpx"), "tesk_back"), 0)
        << dir.read("tesk_back.log");
    const std::string back = dir.read("route_back.gpx");
    expect_same_points(gpx_points(back, "rtept"), route, "tesk reading route.fit");
    // Point holds no name, so the name of a course point is looked for in the text itself.
    EXPECT_NE(back.find("<name>MID</name>"), std::string::npos) << back;
}

// Saved locations (the Locations.fit of a device) are waypoints for both.
TEST(FitPeerTest, SavedLocationsAreTheWaypointsGpsbabelReads) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    using namespace fit_test;
    FitBytes f;
    f.define(0, 0, {{0, 1, kEnum}}).data(0).value(8, 1);
    // A data message carries no sizes of its own, so the values below must follow in this order
    // and with these widths: 16 + 4 + 4 + 2 + 16 = 42 bytes after the header byte.
    f.define(1, 29, {{0, 16, kString}, {1, 4, kSint32}, {2, 4, kSint32}, {4, 2, kUint16}, {6, 16, kString}});
    // FIT stores altitude in fifths of a metre above -500 m, so 123 m becomes 623 * 5 = 3115.
    f.data(1).text("HOME", 16).value(semicircles(47.5), 4).value(semicircles(-122.25), 4).value((123 + 500) * 5, 2);
    f.text("my house", 16);
    // 0xFFFF marks a 16-bit FIT field without a value, so CAMP has no altitude. Its empty comment
    // still has to fill all 16 bytes, or the message would be too short.
    f.data(1).text("CAMP", 16).value(semicircles(-33.5), 4).value(semicircles(151.25), 4).value(0xFFFF, 2);
    f.text("", 16);
    peer::ScratchDir dir("fit_locations");
    dir.write("Locations.fit", f.file());
    ASSERT_EQ(dir.run(peer::tesk_command("-i Locations.fit -o tesk.gpx"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i garmin_fit -f Locations.fit -o gpx -F gpsbabel.gpx", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    const std::string tesk = dir.read("tesk.gpx"), babel = dir.read("gpsbabel.gpx");
    auto got = gpx_points(tesk, "wpt"), want = gpx_points(babel, "wpt");
    // Waypoints come sorted by name from tesk, in file order from GPSBabel.
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), 2u);
    // The messages contain no time field, so whatever either program writes as the time is left
    // out of the comparison.
    for (auto& p : got) p.time.clear();
    for (auto& p : want) p.time.clear();
    // Brings tesk's CAMP, HOME into the file order HOME, CAMP. The size checks above guarantee
    // that both elements exist.
    std::swap(got[0], got[1]);
    expect_same_points(got, want, "saved locations");
    // Names and comments are not part of Point, so they are checked in the output of both
    // programs; a text missing from GPSBabel's would mean that the sample file is wrong.
    for (const char* text : {"<name>HOME</name>", "<name>CAMP</name>", "<cmt>my house</cmt>"}) {
        EXPECT_NE(tesk.find(text), std::string::npos) << text << "\n" << tesk;
        EXPECT_NE(babel.find(text), std::string::npos) << text << "\n" << babel;
    }
}

TEST(FitPeerTest, GpsbabelReadsTeskTcxWithTheSamePoints) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("tcx");
    const auto points = track_points();
    dir.write("track.gpx", track_gpx(points));
    // The same track as in the FIT test goes through TCX, so the missing altitudes are tested in
    // this format too.
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.gpx -o out.tcx"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -i gtrnctr -f out.tcx -o gpx -F out.gpx", "gpsbabel"), 0) << dir.read("gpsbabel.log");
    std::vector<Point> got = gpx_points(dir.read("out.gpx"), "trkpt");
    // TCX altitudes are written to the millimetre.
    expect_same_points(got, points, "GPSBabel reading out.tcx");
}

// Heart rate, cadence and power of a GPX track reach GPSBabel through
// tesk's TCX, point by point.
TEST(FitPeerTest, GpsbabelReadsTheMeasuredValuesOfTeskTcx) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    peer::ScratchDir dir("tcx_values");
    std::ostringstream gpx;
    gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:t=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\"><trk><trkseg>\n";
    std::ostringstream want;
    want << "No,Latitude,Longitude,Altitude,Heartrate,Cadence,Power,Date,Time\n";
    // The index is pasted into the text as a single digit, in the coordinates and in the seconds,
    // so the loop must stay below 10.
    for (int i = 0; i < 5; ++i) {
        // Each value depends on the index and has its own range, so swapped columns or values
        // attached to the wrong point would show.
        gpx << "<trkpt lat=\"47.5" << i << "\" lon=\"8.2" << i << "\"><ele>40" << i << "</ele><time>2020-05-01T10:00:0"
            << i << "Z</time><extensions><power>" << 250 + i << "</power><t:TrackPointExtension><t:hr>" << 140 + i
            << "</t:hr><t:cad>" << 80 + i << "</t:cad></t:TrackPointExtension></extensions></trkpt>\n";
        // For i = 2 the row is 3,47.520000,8.220000,402.0,142,82,252.0,2020/05/01,10:00:02.
        want << i + 1 << ",47.5" << i << "0000,8.2" << i << "0000,40" << i << ".0," << 140 + i << "," << 80 + i << ","
             << 250 + i << ".0,2020/05/01,10:00:0" << i << "\n";
    }
    gpx << "</trkseg></trk></gpx>\n";
    dir.write("track.gpx", gpx.str());
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.gpx -o out.tcx"), "tesk"), 0) << dir.read("tesk.log");
    ASSERT_EQ(dir.run("gpsbabel -t -i gtrnctr -f out.tcx -o unicsv -F out.csv", "gpsbabel"), 0)
        << dir.read("gpsbabel.log");
    std::string got = dir.read("out.csv");
    // The expected text has bare newlines, so carriage returns are removed before the exact
    // comparison. The header is compared as well, which shows a column that is missing or added.
    std::erase(got, '\r');
    EXPECT_EQ(got, want.str());
}

// fit-file-parser, installed into a scratch folder for the test, decodes
// tesk's course and GPSBabel's.
TEST(FitPeerTest, FitFileParserAgreesOnTeskAndGpsbabelFiles) {
    // The shell succeeds only if both programs are found; otherwise the test is skipped, not
    // failed.
    if (std::system("command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "node or npm is not installed";
    peer::ScratchDir dir("fit_parser");
    // The install needs the package registry, so a failure here says nothing about tesk and skips
    // the test, with the log as the reason.
    if (dir.run("npm install --no-audit --no-fund --prefix \"$PWD/npm\" fit-file-parser", "npm") != 0)
        GTEST_SKIP() << "fit-file-parser cannot be installed (no registry?): " << dir.read("npm.log");
    // The script lies in the npm folder because Node looks for an imported package from the
    // script's own folder upwards, and the .mjs ending allows the await at top level. It prints
    // one line for each record with a position, with 'none' for a missing altitude.
    dir.write("npm/dump.mjs",
              "import { readFileSync } from 'node:fs';\n"
              "import FitParser from 'fit-file-parser';\n"
              "const parser = new FitParser({ force: false, lengthUnit: 'm', speedUnit: 'm/s', mode: 'list' });\n"
              "const data = await parser.parseAsync(readFileSync(process.argv[2]));\n"
              "for (const r of data.records || []) {\n"
              "  if (r.position_lat === undefined) continue;\n"
              "  const t = new Date(r.timestamp).toISOString().slice(0, 19) + 'Z';\n"
              "  console.log(r.position_lat, r.position_long, t, r.altitude ?? r.enhanced_altitude ?? 'none');\n"
              "}\n");
    const auto points = track_points();
    dir.write("track.gpx", track_gpx(points));
    ASSERT_EQ(dir.run(peer::tesk_command("-i track.gpx -o tesk.fit"), "tesk"), 0) << dir.read("tesk.log");
    std::vector<std::string> files = {"tesk.fit"};
    // GPSBabel is optional here: if it is absent or fails, only tesk's file is decoded.
    if (peer::gpsbabel_available() &&
        dir.run("gpsbabel -i gpx -f track.gpx -o garmin_fit -F gpsbabel.fit", "gpsbabel") == 0)
        files.push_back("gpsbabel.fit");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // The script's output is read back from the log, which is named after the file, so
        // tesk.fit gives tesk.fit.log and the two results stay apart.
        ASSERT_EQ(dir.run("node npm/dump.mjs " + file, file), 0) << dir.read(file + ".log");
        std::istringstream lines(dir.read(file + ".log"));
        std::vector<Point> got;
        // Each output line becomes a point, so a stray message in the log would change the count
        // and fail the comparison.
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            Point p;
            std::string altitude;
            fields >> p.latitude >> p.longitude >> p.time >> altitude;
            // Turns the word printed by the script back into the NaN that expect_same_points takes
            // as no altitude.
            p.altitude = altitude == "none" ? std::nan("") : std::strtod(altitude.c_str(), nullptr);
            got.push_back(p);
        }
        expect_same_points(got, points, file);
    }
}

}  // namespace
}  // namespace tesk
