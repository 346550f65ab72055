// GPSBabel's Garmin serial host as an outside peer: both programs download
// the same records from the simulated receiver and must read the same names,
// positions, comments, times, symbols, route order and segment starts; both
// upload the same data set and the receiver must get the same records; and
// GPSBabel reads back what tesk uploaded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"
#include "support/simulator.h"

namespace tesk {
namespace {

// ---- The records both programs read -------------------------------------

struct Point {
    // Left empty for track points, which are told apart by their place in the list.
    std::string name;
    double lat = NAN;
    double lon = NAN;
    std::string comment;
    std::string time;    // ISO 8601, empty when not known
    int symbol = -1;     // Garmin symbol number, -1 when not given
    bool segment_start = false;
    double altitude = NAN;  // metres, NAN when not given
};

struct Route {
    std::string name;
    std::vector<Point> points;
};

struct Records {
    // Routes, their points and the track are compared in order, waypoints by name.
    std::vector<Point> waypoints;
    std::vector<Route> routes;
    std::vector<Point> track;
};

std::string trimmed(std::string s) {
    // Removes blanks at both ends and nothing else, since receivers pad their fixed-width fields.
    // Text made of blanks alone becomes empty; past that test a last non-blank must exist, so the
    // second search can't fail.
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// GPSBabel's names of the symbols the data sets use (the lower-case ones are
// the icons of the 12XL family, which tesk takes as the Garmin symbols named).
int symbol_of_name(const std::string& name) {
    static const std::map<std::string, int> symbols = {
        {"Waypoint", 18},    {"Residence", 10}, {"Campground", 151}, {"Golf Course", 8197},
        {"Airport", 16384}, {"camp", 151},     {"house", 10},       {"dot", 18}};
    // An unlisted name gives -2, not the -1 that stands for "no symbol given". A comparison skips
    // -1, so a symbol the table does not know is still compared and shows up as a difference.
    const auto it = symbols.find(name);
    return it == symbols.end() ? -2 : it->second;
}

std::string element_text(const std::string& xml, const std::string& name) {
    // Finds the first element of that name whose start tag has no attributes. The + 2 below covers
    // the angle brackets: in <name>R1</name> the text starts at 0 + 4 + 2 = 6. A missing element
    // and an empty one both give an empty string.
    const std::size_t a = xml.find("<" + name + ">");
    if (a == std::string::npos) return "";
    const std::size_t from = a + name.size() + 2;
    return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

std::string attribute(const std::string& head, const std::string& name) {
    // The blank in front keeps a short name from matching the end of a longer one. The + 3 below
    // skips that blank, the equals sign and the opening quote.
    const std::size_t at = head.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 3;
    return head.substr(from, head.find('"', from) - from);
}

// The elements <tag ...>...</tag> of a text, in order.
std::vector<std::string> elements(const std::string& xml, const std::string& tag) {
    // The blank after the tag limits this to elements with attributes, as points have for their
    // coordinates. Each piece runs from its start tag up to the closing tag, or to the end of the
    // text when there is none. Elements without attributes, such as rte and trkseg, are searched
    // for in read_gpx itself.
    std::vector<std::string> found;
    for (std::size_t at = xml.find("<" + tag + " "); at != std::string::npos; at = xml.find("<" + tag + " ", at + 1)) {
        const std::size_t end = xml.find("</" + tag + ">", at);
        found.push_back(xml.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
}

// A <wpt>, <rtept> or <trkpt> element; its children end at the first nested element of the next point.
Point gpx_point(const std::string& element) {
    Point p;
    // Cuts off the start tag, so that lat and lon are looked up among its attributes and not in
    // the children.
    const std::string head = element.substr(0, element.find('>'));
    p.lat = std::strtod(attribute(head, "lat").c_str(), nullptr);
    p.lon = std::strtod(attribute(head, "lon").c_str(), nullptr);
    p.name = trimmed(element_text(element, "name"));
    p.comment = trimmed(element_text(element, "cmt"));
    p.time = element_text(element, "time");
    const std::string sym = element_text(element, "sym");
    // Without a sym element the symbol stays at -1 and is left out of comparisons; the altitude
    // below stays NAN in the same way.
    if (!sym.empty()) p.symbol = symbol_of_name(sym);
    const std::string ele = element_text(element, "ele");
    if (!ele.empty()) p.altitude = std::strtod(ele.c_str(), nullptr);
    return p;
}

// Collects waypoints, routes and track points in three separate passes over the text. All segments
// go into one flat track list, in which segment_start alone keeps their borders.
Records read_gpx(const std::string& gpx) {
    Records r;
    for (const std::string& w : elements(gpx, "wpt")) r.waypoints.push_back(gpx_point(w));
    // The closing bracket in the search text keeps rtept elements from matching.
    for (std::size_t at = gpx.find("<rte>"); at != std::string::npos; at = gpx.find("<rte>", at + 1)) {
        const std::string rte = gpx.substr(at, gpx.find("</rte>", at) - at);
        Route route;
        // The name is looked for before the first route point only. In a route without a name the
        // search would otherwise reach the name of its first point.
        route.name = trimmed(element_text(rte.substr(0, rte.find("<rtept")), "name"));
        for (const std::string& p : elements(rte, "rtept")) route.points.push_back(gpx_point(p));
        r.routes.push_back(route);
    }
    for (std::size_t at = gpx.find("<trkseg>"); at != std::string::npos; at = gpx.find("<trkseg>", at + 1)) {
        const std::string seg = gpx.substr(at, gpx.find("</trkseg>", at) - at);
        bool first = true;
        for (const std::string& p : elements(seg, "trkpt")) {
            Point point = gpx_point(p);
            // The name is dropped because expect_same_point compares names in every case, and
            // names of track points are not part of what the two programs must agree on.
            point.name.clear();
            point.segment_start = first;
            first = false;
            r.track.push_back(point);
        }
    }
    return r;
}

// Names and positions always; comment, time and symbol where the first
// record gives them (and details is set).
void expect_same_point(const Point& babel, const Point& tesk, bool compare_segments, bool details = true) {
    // The first argument sets the terms: what it leaves empty in comment or time is not demanded
    // of the second, but what it gives must be there. Swapping the arguments therefore changes
    // what is checked. Positions may differ by 1e-6 degrees, about 11 cm of latitude.
    EXPECT_EQ(babel.name, tesk.name);
    EXPECT_NEAR(babel.lat, tesk.lat, 1e-6) << tesk.name;
    EXPECT_NEAR(babel.lon, tesk.lon, 1e-6) << tesk.name;
    if (!details) return;
    if (!babel.comment.empty()) {
        EXPECT_EQ(babel.comment, tesk.comment) << tesk.name;
    }
    if (!babel.time.empty()) {
        EXPECT_EQ(babel.time, tesk.time) << tesk.name;
    }
    // Compared when both sides give a symbol, as some record types and formats carry none.
    if (babel.symbol != -1 && tesk.symbol != -1) {
        EXPECT_EQ(babel.symbol, tesk.symbol) << tesk.name;
    }
    if (compare_segments) {
        EXPECT_EQ(babel.segment_start, tesk.segment_start) << tesk.time;
    }
    // GPSBabel writes the receivers' "not known" (1.0e25) as a number.
    if (!std::isnan(babel.altitude) && !std::isnan(tesk.altitude) && babel.altitude < 1e24) {
        EXPECT_NEAR(babel.altitude, tesk.altitude, 0.01) << tesk.name << tesk.time;
    }
}

// route_point_details: GPSBabel's GPX gives route points their name and
// position only, so a comparison with its download leaves the rest out.
void expect_same_records(const Records& babel, const Records& tesk, bool route_point_details = true) {
    // The size checks are assertions because the loops below index both lists with one counter. A
    // failed assertion leaves this function only; the calling test goes on.
    ASSERT_EQ(babel.waypoints.size(), tesk.waypoints.size());
    // tesk sorts its waypoints by name; GPSBabel keeps the receiver's order.
    for (const Point& b : babel.waypoints) {
        // Looks the waypoint up by name, which relies on names being unique within a data set:
        // with a repeated name the last one found would be compared.
        const Point* t = nullptr;
        for (const Point& c : tesk.waypoints)
            if (c.name == b.name) t = &c;
        ASSERT_NE(t, nullptr) << b.name;
        expect_same_point(b, *t, false);
    }
    ASSERT_EQ(babel.routes.size(), tesk.routes.size());
    for (std::size_t i = 0; i < babel.routes.size(); ++i) {
        EXPECT_EQ(babel.routes[i].name, tesk.routes[i].name);
        ASSERT_EQ(babel.routes[i].points.size(), tesk.routes[i].points.size());
        // Route points are paired by position, since their order is part of what has to match.
        for (std::size_t j = 0; j < babel.routes[i].points.size(); ++j)
            expect_same_point(babel.routes[i].points[j], tesk.routes[i].points[j], false, route_point_details);
    }
    ASSERT_EQ(babel.track.size(), tesk.track.size());
    for (std::size_t i = 0; i < babel.track.size(); ++i) expect_same_point(babel.track[i], tesk.track[i], true);
}

// ---- Running both against the simulator --------------------------------

class GarminPeer : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so machines without the peer program
    // report the tests as skipped and not as failed.
    void SetUp() override {
        if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    }

    // Starts the simulator, runs the command (its {device} replaced by the
    // simulator's device, which is also tesk's COM1), stops it.
    int with_receiver(const peer::ScratchDir& dir, const std::vector<std::string>& receiver, std::string command,
                      const std::string& log) {
        // The simulator works in the scratch directory, so file names in its options, such as
        // records.txt, can be given without a path.
        test::Simulator sim("garmin_sim", receiver, dir.path().string());
        // No device means that the simulator did not come up. The -1 makes the callers' check for
        // exit code 0 fail.
        if (sim.device().empty()) return -1;
        // Replaces each place holder in turn; 8 is the length of {device}. The search restarts
        // from the beginning every time, until no place holder is left.
        for (std::size_t at = command.find("{device}"); at != std::string::npos; at = command.find("{device}"))
            command.replace(at, 8, sim.device());
        // The variable stands in front of the command and so holds for this one run, giving tesk
        // the device under the name COM1.
        const int code = dir.run("TESK_COM1=" + sim.device() + " " + command, log);
        // The simulator is stopped once the command has ended, and its own exit status is checked
        // apart from the returned one, so a fault on the receiver's side shows even when the host
        // program reports success.
        EXPECT_EQ(sim.stop(), 0);
        return code;
    }

    Records babel_download(const peer::ScratchDir& dir, const std::vector<std::string>& receiver) {
        // One run fetches all three kinds, where tesk_download needs three runs.
        EXPECT_EQ(with_receiver(dir, receiver, "gpsbabel -w -r -t -i garmin -f {device} -o gpx -F babel.gpx", "babel"),
                  0)
            << dir.read("babel.log");
        return read_gpx(dir.read("babel.gpx"));
    }

    Records tesk_download(const peer::ScratchDir& dir, const std::vector<std::string>& receiver) {
        // One run per kind: a run stores the waypoints of its routes apart from its waypoints.
        Records r;
        // Each kind gets a fresh simulator with the same records, and its own output file. The
        // parts are then joined into one result that can be compared with the single GPSBabel
        // download.
        for (const char* kind : {"W", "R", "T"}) {
            const std::string file = std::string("tesk_") + kind + ".gpx";
            EXPECT_EQ(with_receiver(dir, receiver, peer::tesk_command(std::string("-i G45") + kind + " -o " + file),
                                    "tesk"),
                      0)
                << dir.read("tesk.log");
            const Records part = read_gpx(dir.read(file));
            r.waypoints.insert(r.waypoints.end(), part.waypoints.begin(), part.waypoints.end());
            r.routes.insert(r.routes.end(), part.routes.begin(), part.routes.end());
            r.track.insert(r.track.end(), part.track.begin(), part.track.end());
        }
        return r;
    }
};

struct PeerReceiver {
    // Shown by SCOPED_TRACE when a comparison fails for this receiver.
    const char* what;
    std::vector<std::string> options;
    const char* records;
    // Expected counts from the text in records. Without them two empty downloads would be equal
    // and the test would pass with nothing read.
    std::size_t waypoints, route_points, track_points;  // what the records hold
};

// The receivers differ in how the record types become known, by product and version or by an
// announced protocol list, and in the types themselves. Route headings and D210 links are not
// points: the first entry has R1 and R2 in one route and R3 in another, which makes 3. Segments
// begin at a D310 header or at new_trk=1, so the second entry covers a header followed by
// new_trk=0. The last entry has no track at all.
const PeerReceiver kReceivers[] = {
    {"capability table, D103/D201/D300 (12XL icons)",
     {"--product", "77", "--version", "361"},
     "waypoints D103 ident=CAMP lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=11 dspl=0\n"
     "waypoints D103 ident=HOME lat=45.123456 lon=-90.654321 cmnt=\"MY HOUSE\" smbl=1 dspl=2\n"
     "waypoints D103 ident=DOT lat=-33.875 lon=151.2 cmnt=SYDNEY smbl=0 dspl=1\n"
     "routes D201 nmbr=1 cmnt=\"TO CAMP\"\n"
     "routes D103 ident=R1 lat=45.123456 lon=-90.654321 smbl=1\n"
     "routes D103 ident=R2 lat=45.5 lon=-90.25 smbl=11\n"
     "routes D201 nmbr=2 cmnt=\"BACK\"\n"
     "routes D103 ident=R3 lat=45.6 lon=-90.3 smbl=0\n"
     "track D300 lat=45.0 lon=-90.0 time=1999-12-31T10:00:00Z new_trk=1\n"
     "track D300 lat=45.001 lon=-90.001 time=1999-12-31T10:01:00Z new_trk=0\n"
     "track D300 lat=45.002 lon=-90.002 time=1999-12-31T10:02:00Z new_trk=1\n",
     3, 3, 3},
    {"protocol array, D108/D201/D301 with track headers",
     {"--product", "999", "--protocols", "P000,L001,A010,A100,D108,A201,D201,D108,D210,A301,D310,D301"},
     "waypoints D108 ident=CAMP lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=151\n"
     "waypoints D108 ident=CLUB lat=45.123456 lon=-90.654321 cmnt=\"GOLF\" smbl=8197\n"
     "routes D201 nmbr=1 cmnt=\"TO CAMP\"\n"
     "routes D108 ident=R1 lat=45.123456 lon=-90.654321 smbl=10\n"
     "routes D210\n"
     "routes D108 ident=R2 lat=45.5 lon=-90.25 smbl=151\n"
     "track D310 trk_ident=MORNING\n"
     "track D301 lat=45.0 lon=-90.0 time=1999-12-31T10:00:00Z alt=100 new_trk=0\n"
     "track D301 lat=45.001 lon=-90.001 time=1999-12-31T10:01:00Z alt=1\n"
     "track D301 lat=45.0015 lon=-90.0015 time=1999-12-31T10:01:30Z alt=2 new_trk=1\n"
     "track D310 trk_ident=EVENING\n"
     "track D301 lat=45.002 lon=-90.002 time=1999-12-31T18:02:00Z\n",
     2, 2, 4},
    {"protocol array, D110/D202/D210/D310/D301",
     {"--product", "999", "--protocols", "P000,L001,A010,A100,D110,A201,D202,D110,D210,A301,D310,D301"},
     "waypoints D110 ident=CAMP lat=45.5 lon=-90.25 cmnt=\"BY THE LAKE\" smbl=151 time=1999-12-31T08:30:00Z\n"
     "waypoints D110 ident=FIELD lat=-33.875 lon=151.2 cmnt=\"AIRFIELD\" smbl=16384 time=unknown\n"
     "routes D202 rte_ident=LOOP\n"
     "routes D110 ident=R1 lat=45.123456 lon=-90.654321 smbl=10\n"
     "routes D210\n"
     "routes D110 ident=R2 lat=45.5 lon=-90.25 smbl=151\n"
     "routes D210\n"
     "routes D110 ident=R3 lat=45.6 lon=-90.3 smbl=18\n"
     "track D310 trk_ident=ONLY\n"
     "track D301 lat=45.0 lon=-90.0 time=1999-12-31T10:00:00Z alt=100\n"
     "track D301 lat=45.001 lon=-90.001 time=1999-12-31T10:01:00Z alt=1 new_trk=1\n",
     2, 3, 2},
    {"L002, D150 from the capability table",
     {"--product", "20", "--version", "100", "--link", "2", "--command", "11"},
     "waypoints D150 ident=CAMP cc=US lat=45.5 lon=-90.25 alt=300 city=OLATHE state=KS cmnt=\"BY THE LAKE\"\n"
     "waypoints D150 ident=HOME lat=45.123456 lon=-90.654321 cmnt=\"MY HOUSE\"\n"
     "routes D201 nmbr=1 cmnt=\"TO CAMP\"\n"
     "routes D150 ident=R1 lat=45.123456 lon=-90.654321\n"
     "routes D150 ident=R2 lat=45.5 lon=-90.25\n",
     2, 2, 0},
};

TEST_F(GarminPeer, BothHostsDownloadTheSameRecords) {
    for (const PeerReceiver& receiver : kReceivers) {
        SCOPED_TRACE(receiver.what);
        // Each receiver gets its own directory, so that output left by an earlier one can't be
        // taken for the result of this one.
        peer::ScratchDir dir("garmin_download");
        dir.write("records.txt", receiver.records);
        std::vector<std::string> options = receiver.options;
        // Added to a copy of the table's options and then passed to both programs, so both talk to
        // a receiver set up in the same way.
        options.insert(options.end(), {"--description", "Peer receiver", "--records", "records.txt"});
        const Records babel = babel_download(dir, options);
        const Records tesk = tesk_download(dir, options);
        // Counts are checked on the GPSBabel side alone; expect_same_records requires tesk to have
        // the same ones.
        ASSERT_EQ(babel.waypoints.size(), receiver.waypoints);
        std::size_t route_points = 0;
        for (const Route& r : babel.routes) route_points += r.points.size();
        EXPECT_EQ(route_points, receiver.route_points);
        EXPECT_EQ(babel.track.size(), receiver.track_points);
        expect_same_records(babel, tesk);
    }
}

// ---- Uploads ------------------------------------------------------------

// The same small data set as GPX (for GPSBabel) and as tesk's native text.
constexpr const char* kUploadGpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="tesk tests" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="45.5" lon="-90.25"><time>1999-12-31T08:30:00Z</time><name>CAMP</name><cmt>BY THE LAKE</cmt><sym>Campground</sym></wpt>
  <wpt lat="45.12345" lon="-90.6543"><time>1999-12-31T08:31:00Z</time><name>HOME</name><cmt>MY HOUSE</cmt><sym>Residence</sym></wpt>
  <rte><name>TO CAMP</name>
    <rtept lat="45.12345" lon="-90.6543"><time>1999-12-31T08:32:00Z</time><name>R1</name><cmt>FIRST</cmt><sym>Residence</sym></rtept>
    <rtept lat="45.5" lon="-90.25"><time>1999-12-31T08:33:00Z</time><name>R2</name><cmt>SECOND</cmt><sym>Campground</sym></rtept>
    <rtept lat="45.6" lon="-90.3"><time>1999-12-31T08:34:00Z</time><name>R3</name><cmt>THIRD</cmt><sym>Waypoint</sym></rtept>
  </rte>
  <trk><name>LOG</name>
    <trkseg>
      <trkpt lat="45" lon="-90"><time>1999-12-31T10:00:00Z</time></trkpt>
      <trkpt lat="45.001" lon="-90.001"><time>1999-12-31T10:01:00Z</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="45.002" lon="-90.002"><time>1999-12-31T10:02:00Z</time></trkpt>
    </trkseg>
  </trk>
</gpx>
)";

// Must stay equal to the GPX text above, with positions in degrees and minutes: 45.12345 is 45 and
// 0.12345 * 60 = 7.4070, and 0.001 degrees is 0.0600 minutes. Each "New Track Start" line stands
// for the start of a trkseg, and the number after the first semicolon is the Garmin symbol, 151
// for Campground.
constexpr const char* kUploadText =
    "W  CAMP            N45 30.0000 W090 15.0000 Fri Dec 31 08:30:00 1999 BY THE LAKE         ;  151;1;0\n"
    "W  HOME            N45 07.4070 W090 39.2580 Fri Dec 31 08:31:00 1999 MY HOUSE            ;   10;1;0\n"
    "R  01 TO CAMP\n"
    "W  R1              N45 07.4070 W090 39.2580 Fri Dec 31 08:32:00 1999 FIRST               ;   10;1;0\n"
    "W  R2              N45 30.0000 W090 15.0000 Fri Dec 31 08:33:00 1999 SECOND              ;  151;1;0\n"
    "W  R3              N45 36.0000 W090 18.0000 Fri Dec 31 08:34:00 1999 THIRD               ;   18;1;0\n"
    "E  01\n"
    "N  New Track Start\n"
    "T  N45 00.0000 W090 00.0000 Fri Dec 31 10:00:00 1999\n"
    "T  N45 00.0600 W090 00.0600 Fri Dec 31 10:01:00 1999\n"
    "N  New Track Start\n"
    "T  N45 00.1200 W090 00.1200 Fri Dec 31 10:02:00 1999\n";

// The announced types decide what both programs send: D110 points, D202 route headings, D310 track
// headers and D301 track points. read_uploads looks for exactly these, so a change here needs one
// there.
const std::vector<std::string> kUploadReceiver = {
    "--product", "999", "--description", "Peer receiver", "--protocols",
    "P000,L001,A010,A100,D110,A201,D202,D110,D210,A301,D310,D301"};

// The fields of one line of the simulator's uploads file.
std::map<std::string, std::string> upload_fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    // Finds the second blank, which ends the two leading words such as "waypoints D110". A line
    // with nothing after them, like "routes D210", has no second blank and gives an empty map.
    std::size_t i = line.find(' ', line.find(' ') + 1);
    while (i != std::string::npos && i < line.size()) {
        const std::size_t name_start = line.find_first_not_of(' ', i);
        if (name_start == std::string::npos) break;
        const std::size_t eq = line.find('=', name_start);
        if (eq == std::string::npos) break;
        std::string value;
        std::size_t end;
        // A quoted value may contain blanks and ends at the next quote; a plain one ends at the
        // next blank. For cmnt="BY THE LAKE" the value starts two characters after the equals
        // sign, and the position moves past the closing quote before the next field is read.
        if (line[eq + 1] == '"') {
            end = line.find('"', eq + 2);
            value = line.substr(eq + 2, end - eq - 2);
            ++end;
        } else {
            end = line.find(' ', eq);
            // The last plain value has no blank after it and runs to the end of the line; the npos
            // left in end then finishes the loop.
            value = line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        }
        fields[line.substr(name_start, eq - name_start)] = value;
        i = end;
    }
    return fields;
}

// What a receiver got: waypoints, routes in order, track points with their
// segment starts (a track header or the new-segment flag).
Records read_uploads(const std::string& uploads) {
    Records r;
    std::stringstream lines(uploads);
    // Carries a track header over to the point after it, which arrives on a later line.
    bool header_before = false;
    for (std::string line; std::getline(lines, line);) {
        auto f = upload_fields(line);
        // Reads absent fields through operator[], which adds an empty entry, so a missing text is
        // empty and a missing number 0. That is why f can't be const.
        auto point = [&] {
            Point p;
            p.name = trimmed(f["ident"]);
            p.lat = std::strtod(f["lat"].c_str(), nullptr);
            p.lon = std::strtod(f["lon"].c_str(), nullptr);
            p.comment = trimmed(f["cmnt"]);
            // The simulator's word for a missing time becomes an empty string, the value that a
            // missing time has when read from GPX.
            p.time = f["time"] == "unknown" ? "" : f["time"];
            // Asks for the field's presence first, because a missing entry would convert to 0,
            // which is itself a symbol number.
            p.symbol = f.count("smbl") ? std::atoi(f["smbl"].c_str()) : -1;
            return p;
        };
        if (line.rfind("waypoints D110 ", 0) == 0) r.waypoints.push_back(point());
        if (line.rfind("routes D202 ", 0) == 0) r.routes.push_back(Route{f["rte_ident"], {}});
        // Points belong to the route opened last. D210 link records between them match none of
        // these tests and are passed over, as they hold no point.
        if (line.rfind("routes D110 ", 0) == 0 && !r.routes.empty()) r.routes.back().points.push_back(point());
        if (line.rfind("track D310 ", 0) == 0) header_before = true;
        if (line.rfind("track D301 ", 0) == 0) {
            Point p = point();
            p.name.clear();
            p.symbol = -1;
            // The header counts for the first point after it only, so the flag is cleared right
            // away; later points need new_trk=1 to start a segment.
            p.segment_start = header_before || f["new_trk"] == "1";
            header_before = false;
            r.track.push_back(p);
        }
    }
    return r;
}

// Works in three steps: GPSBabel's upload sets the reference, tesk's uploads are compared with it,
// and the records tesk sent are then served to GPSBabel. All steps share one directory, as the
// last one needs a file from the second.
TEST_F(GarminPeer, BothHostsUploadTheSameRecordsAndGpsbabelReadsBackWhatTeskSent) {
    peer::ScratchDir dir("garmin_upload");
    dir.write("data.gpx", kUploadGpx);
    dir.write("data.txt", kUploadText);

    std::vector<std::string> receiver = kUploadReceiver;
    receiver.insert(receiver.end(), {"--uploads", "babel_uploads.txt"});
    ASSERT_EQ(with_receiver(dir, receiver, "gpsbabel -w -r -t -i gpx -f data.gpx -o garmin -F {device}", "babel"), 0)
        << dir.read("babel.log");
    const Records babel = read_uploads(dir.read("babel_uploads.txt"));
    // Checks the reference against the data set before anything is compared with it; the upload
    // file is printed on failure to show what arrived.
    ASSERT_EQ(babel.waypoints.size(), 2u) << dir.read("babel_uploads.txt");
    ASSERT_EQ(babel.routes.size(), 1u);
    EXPECT_EQ(babel.routes[0].points.size(), 3u);
    EXPECT_EQ(babel.track.size(), 3u);
    // tesk uploads the same GPX file, and the same records as its native text.
    for (const char* input : {"data.txt", "data.gpx"}) {
        SCOPED_TRACE(input);
        // Starts again from the plain options, so that the upload file named in the previous run
        // is not passed a second time.
        receiver = kUploadReceiver;
        receiver.insert(receiver.end(), {"--uploads", "tesk_uploads.txt"});
        ASSERT_EQ(with_receiver(dir, receiver, peer::tesk_command(std::string("-i ") + input + " -o G45"), "tesk"), 0)
            << dir.read("tesk.log");
        // Read after with_receiver has stopped the simulator. Both inputs use the same file name,
        // so the last step serves what the data.gpx run left.
        expect_same_records(babel, read_uploads(dir.read("tesk_uploads.txt")));
    }

    // What tesk sent, served by the receiver to GPSBabel, reads as the data set.
    receiver = kUploadReceiver;
    // The simulator's upload file has the line format of its record files, so it can be served
    // again without conversion.
    receiver.insert(receiver.end(), {"--records", "tesk_uploads.txt"});
    const Records back = babel_download(dir, receiver);
    const Records original = read_gpx(kUploadGpx);
    // Here GPSBabel's download is the second argument. The original gives comments, times and
    // symbols for its route points, which that download lacks, so the false leaves them out; name
    // and position are still compared.
    expect_same_records(original, back, false);
}

}  // namespace
}  // namespace tesk
