// GPSBabel's Garmin USB host (-f usb:) as a second libusb host of the
// simulated unit: its URBs differ from tesk's (1024-byte reads, three
// session starts, its own product requests), so an ioctl script of tesk's
// session cannot serve it. The simulated unit plays it live through
// garmin_usb_umockdev instead and records GPSBabel's own session, which
// umockdev-run then replays to GPSBabel. Both hosts must read the same
// records from the unit and upload the same records to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"
#include "usb/umockdev_units.h"

namespace tesk {
namespace {

const char* const kRecords =
    "waypoints D108 ident=CAMP lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=8\n"
    "waypoints D108 ident=SUMMIT lat=-33.875 lon=151.2 alt=1234.5 cmnt=\"A COMMENT THAT FILLS THE PACKET\"\n"
    "track D310 trk_ident=\"MORNING\"\n"
    "track D301 lat=45 lon=-90 time=1999-12-31T10:00:00Z alt=1 new_trk=1\n"
    "track D301 lat=45.001 lon=-90.001 time=1999-12-31T10:01:00Z alt=250.5 new_trk=0\n";

// A waypoint or track point of a GPX file, as both programs write it.
struct Point {
    std::string kind;  // wpt or trkpt
    double lat = 0;
    double lon = 0;
    std::string name;
    std::string comment;
    std::string time;  // of track points
    double elevation = -1e9;
};

std::string attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 2;
    return element.substr(start, element.find('"', start) - start);
}

std::string text(const std::string& element, const std::string& tag) {
    const std::size_t at = element.find("<" + tag + ">");
    if (at == std::string::npos) return "";
    const std::size_t start = at + tag.size() + 2;
    return element.substr(start, element.find("</" + tag + ">", start) - start);
}

std::vector<Point> points(const std::string& gpx) {
    std::vector<Point> found;
    for (const std::string kind : {"wpt", "trkpt"}) {
        for (std::size_t at = gpx.find("<" + kind + " "); at != std::string::npos;
             at = gpx.find("<" + kind + " ", at + 1)) {
            const std::string element = gpx.substr(at, gpx.find("</" + kind + ">", at) - at);
            Point p;
            p.kind = kind;
            p.lat = std::strtod(attribute(element, "lat").c_str(), nullptr);
            p.lon = std::strtod(attribute(element, "lon").c_str(), nullptr);
            p.name = text(element, "name");
            p.comment = text(element, "cmt");
            if (kind == "trkpt") p.time = text(element, "time");
            const std::string ele = text(element, "ele");
            if (!ele.empty()) p.elevation = std::strtod(ele.c_str(), nullptr);
            found.push_back(p);
        }
    }
    return found;
}

void expect_same_points(const std::vector<Point>& babel, const std::vector<Point>& tesk) {
    ASSERT_EQ(babel.size(), tesk.size());
    for (std::size_t i = 0; i < babel.size(); ++i) {
        SCOPED_TRACE(babel[i].kind + " " + std::to_string(i) + " " + babel[i].name);
        EXPECT_EQ(babel[i].kind, tesk[i].kind);
        // D108 and D301 positions are semicircles: both programs round them.
        EXPECT_NEAR(babel[i].lat, tesk[i].lat, 1e-6);
        EXPECT_NEAR(babel[i].lon, tesk[i].lon, 1e-6);
        EXPECT_EQ(babel[i].name, tesk[i].name);
        EXPECT_EQ(babel[i].comment, tesk[i].comment);
        EXPECT_EQ(babel[i].time, tesk[i].time);
        EXPECT_NEAR(babel[i].elevation, tesk[i].elevation, 0.01);
    }
}

class GpsbabelUsbHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
        if (!test::umockdev_available()) GTEST_SKIP() << "umockdev-run is not installed";
        if (!test::live_unit_available()) GTEST_SKIP() << "garmin_usb_umockdev is not built (needs libumockdev-dev)";
        scratch.write("units.umockdev", test::garmin_units());
        scratch.write("records.txt", kRecords);
    }

    // The command with the simulated unit played live; the unit writes the
    // session to `script` and what it was sent to `uploads`.
    test::UmockdevRun live(const std::string& script, const std::string& command,
                           const std::string& uploads = "uploads.txt") {
        test::Simulator sim("garmin_usb_sim",
                            {"--product", "999", "--version", "320", "--description", "GPSMAP-60", "--protocols",
                             "P000,L001,A010,A100,D108,A200,D201,D108,A301,D310,D301", "--records", "records.txt",
                             "--uploads", uploads, "--ioctl-script", script},
                            dir());
        if (sim.device().empty()) return {};
        const test::UmockdevRun run = test::with_live_unit(dir(), sim.device(), command);
        EXPECT_EQ(0, sim.stop());
        return run;
    }

    std::string dir() const { return scratch.path().string(); }

    static constexpr const char* kBabel = "gpsbabel -w -t -i garmin -f usb: -o gpx -F ";
    peer::ScratchDir scratch{"usb_gpsbabel"};
};

TEST_F(GpsbabelUsbHost, ReadsTheSameRecordsAsTesk) {
    const test::UmockdevRun babel = live("babel.ioctl", std::string(kBabel) + "babel.gpx");
    ASSERT_EQ(0, babel.code) << babel.output;
    const test::UmockdevRun tesk = live("tesk.ioctl", test::tesk_command("usb", "-i G45WT -o tesk.gpx"));
    ASSERT_EQ(0, tesk.code) << tesk.output;

    const std::vector<Point> from_babel = points(scratch.read("babel.gpx"));
    EXPECT_EQ(4u, from_babel.size()) << scratch.read("babel.gpx");
    expect_same_points(from_babel, points(scratch.read("tesk.gpx")));
}

// GPSBabel's own session, as the unit recorded it, replays under
// umockdev-run: every URB it submits is the script's, in its order.
TEST_F(GpsbabelUsbHost, ItsRecordedSessionReplays) {
    const test::UmockdevRun babel = live("babel.ioctl", std::string(kBabel) + "babel.gpx");
    ASSERT_EQ(0, babel.code) << babel.output;
    const std::string script = scratch.read("babel.ioctl");
    ASSERT_EQ(std::string::npos, script.find("timed out")) << script;
    // Its reads are of 1024 bytes, tesk's of 4108.
    EXPECT_NE(std::string::npos, script.find(" 1 129 0 0 1024 16 0 ")) << script;

    const test::UmockdevRun replay = test::umockdev_run(dir(), "babel.ioctl", std::string(kBabel) + "replay.gpx");
    ASSERT_EQ(0, replay.code) << replay.output;
    expect_same_points(points(scratch.read("babel.gpx")), points(scratch.read("replay.gpx")));
}

const char* const kUploadGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="45.5" lon="-90.25"><ele>250.5</ele><name>CAMP</name><cmt>BY THE LAKE</cmt></wpt>
  <wpt lat="-33.875" lon="151.2"><name>SUMMIT</name><cmt>A COMMENT THAT FILLS THE PACKET</cmt></wpt>
  <trk><name>MORNING</name><trkseg>
    <trkpt lat="45" lon="-90"><ele>1</ele><time>1999-12-31T10:00:00Z</time></trkpt>
    <trkpt lat="45.001" lon="-90.001"><ele>250.5</ele><time>1999-12-31T10:01:00Z</time></trkpt>
  </trkseg></trk>
</gpx>
)";

// The fields both hosts fill alike in the records the unit got: a line per
// record with these fields only.
std::string uploaded(const std::string& uploads) {
    std::string kept;
    std::size_t start = 0;
    while (start < uploads.size()) {
        std::size_t end = uploads.find('\n', start);
        if (end == std::string::npos) end = uploads.size();
        const std::string line = uploads.substr(start, end - start);
        start = end + 1;
        const bool waypoint = line.rfind("waypoints ", 0) == 0;
        const bool point = line.rfind("track D301 ", 0) == 0;
        if (!waypoint && !point) continue;
        kept += waypoint ? "waypoint" : "trackpoint";
        for (const char* name : {" ident=", " lat=", " lon=", " alt=", " cmnt=", " time="}) {
            const std::size_t at = line.find(name);
            if (at == std::string::npos) continue;
            const std::size_t value = at + std::strlen(name);
            const std::size_t value_end = line[value] == '"' ? line.find('"', value + 1) + 1 : line.find(' ', value);
            kept += name + line.substr(value, value_end - value);
        }
        kept += "\n";
    }
    return kept;
}

TEST_F(GpsbabelUsbHost, UploadsTheSameRecordsAsTesk) {
    scratch.write("upload.gpx", kUploadGpx);
    const test::UmockdevRun babel =
        live("babel.ioctl", "gpsbabel -w -t -i gpx -f upload.gpx -o garmin -F usb:", "babel_uploads.txt");
    ASSERT_EQ(0, babel.code) << babel.output;
    const test::UmockdevRun tesk =
        live("tesk.ioctl", test::tesk_command("usb", "-i upload.gpx -o G45"), "tesk_uploads.txt");
    ASSERT_EQ(0, tesk.code) << tesk.output;

    const std::string from_babel = uploaded(scratch.read("babel_uploads.txt"));
    EXPECT_EQ(4, std::count(from_babel.begin(), from_babel.end(), '\n')) << scratch.read("babel_uploads.txt");
    EXPECT_EQ(from_babel, uploaded(scratch.read("tesk_uploads.txt")));

    // Every byte GPSBabel sent is in its script: the replay takes exactly
    // the same upload again.
    const test::UmockdevRun replay =
        test::umockdev_run(dir(), "babel.ioctl", "gpsbabel -w -t -i gpx -f upload.gpx -o garmin -F usb:");
    EXPECT_EQ(0, replay.code) << replay.output;
}

}  // namespace
}  // namespace tesk
