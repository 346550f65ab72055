// tesk's KML, KMZ and GeoJSON against independent programs: the KML schema
// (xmllint), GDAL (ogrinfo, ogr2ogr) and GPSBabel, reading what tesk writes
// and writing what tesk reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gpsbabel_peer.h"

namespace tesk {
namespace {

using peer::expect_same_points;
using peer::gpx_points;
using peer::GpxRecord;
using peer::tesk_command;

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The trip of the whole-program cases: waypoints, a route, a track of two
// segments, with names, times and altitudes.
std::string fixture() {
    std::ifstream in(std::string(TESK_TEST_DATA) + "/cli/cases/kml_geojson_from_gpx/in/trip.gpx", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A scratch directory holding the trip and tesk's GPX, KML, KMZ and GeoJSON of it.
struct Trip {
    peer::ScratchDir dir;
    std::vector<GpxRecord> points;  // of tesk's own GPX

    explicit Trip(const std::string& name) : dir(name) {
        dir.write("trip.gpx", fixture());
        const int code = dir.run(tesk_command("-i trip.gpx -o tesk.gpx -o tesk.kml -o tesk.kmz -o tesk.geojson"), "tesk");
        EXPECT_EQ(code, 0) << dir.read("tesk.log");
        points = gpx_points(dir.read("tesk.gpx"));
    }
    std::vector<GpxRecord> only(const char* tag) const {
        std::vector<GpxRecord> out;
        for (const GpxRecord& p : points)
            if (p.tag == tag) out.push_back(p);
        return out;
    }
};

// The positions (longitude, latitude) of every geometry ogrinfo lists, and
// the values of its name fields.
struct OgrListing {
    std::vector<std::pair<double, double>> positions;
    std::vector<std::string> names;
};

OgrListing ogr_listing(const std::string& text) {
    OgrListing listing;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line.erase(0, first);
        for (const char* field : {"Name (String) = ", "name (String) = "})
            if (line.rfind(field, 0) == 0) listing.names.push_back(line.substr(std::strlen(field)));
        const bool geometry = line.rfind("POINT", 0) == 0 || line.rfind("LINESTRING", 0) == 0 ||
                              line.rfind("MULTILINESTRING", 0) == 0 || line.rfind("MULTIPOINT", 0) == 0;
        if (!geometry) continue;
        // Tuples "x y [z]" apart by commas, inside parentheses.
        std::string tuple;
        for (char c : line.substr(line.find('('))) {
            if (c == '(') continue;
            if (c == ',' || c == ')') {
                if (!tuple.empty()) {
                    double x = 0, y = 0;
                    if (std::sscanf(tuple.c_str(), "%lf %lf", &x, &y) == 2) listing.positions.emplace_back(x, y);
                }
                tuple.clear();
                continue;
            }
            tuple += c;
        }
    }
    return listing;
}

// Positions rounded to the micro-degree, sorted, for comparing as multisets.
std::vector<std::pair<long, long>> rounded(const std::vector<std::pair<double, double>>& positions) {
    std::vector<std::pair<long, long>> out;
    for (const auto& [x, y] : positions) out.emplace_back(std::lround(x * 1e6), std::lround(y * 1e6));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<double, double>> positions_of(const std::vector<std::vector<GpxRecord>>& groups) {
    std::vector<std::pair<double, double>> out;
    for (const auto& group : groups)
        for (const GpxRecord& p : group) out.emplace_back(p.longitude, p.latitude);
    return out;
}

// The same records with another tag and segment numbers moved by shift.
std::vector<GpxRecord> retagged(std::vector<GpxRecord> points, const char* tag, int shift = 0) {
    for (GpxRecord& p : points) {
        p.tag = tag;
        p.segment = std::string(tag) == "trkpt" ? p.segment + shift : 0;
    }
    return points;
}

TEST(KmlGeoJsonPeerTest, KmlValidatesAgainstTheSchemaWithTheGxExtension) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    // The schemas lie beside the source tree (../shared/schemas), or beside
    // the directory of worktrees it is one of.
    std::string schema;
    for (const char* up : {"/../../shared/schemas/kml22gx.xsd", "/../../../shared/schemas/kml22gx.xsd"})
        if (std::filesystem::exists(std::string(TESK_TEST_DATA) + up)) schema = std::string(TESK_TEST_DATA) + up;
    if (schema.empty()) GTEST_SKIP() << "no KML schema in ../shared/schemas beside the source tree";
    Trip trip("kml_schema");
    // A track without times is written as lines: that form is checked too.
    trip.dir.write("untimed.txt", "M DMM\r\nN  New Track Start\r\nT  N47 22.2001 E008 32.4001 no time\r\n"
                                  "T  N47 22.2301 E008 32.4302 no time\r\n");
    ASSERT_EQ(trip.dir.run(tesk_command("-i untimed.txt -o untimed.kml"), "untimed"), 0) << trip.dir.read("untimed.log");
    ASSERT_NE(trip.dir.read("untimed.kml").find("<LineString>"), std::string::npos) << trip.dir.read("untimed.kml");
    for (const char* file : {"tesk.kml", "untimed.kml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(trip.dir.run("xmllint --noout --schema '" + schema + "' " + file, "xmllint"), 0)
            << trip.dir.read("xmllint.log");
    }
}

TEST(KmlGeoJsonPeerTest, GdalReadsTheSamePointsAndNames) {
    if (!have("ogrinfo")) GTEST_SKIP() << "ogrinfo (GDAL) is not installed";
    Trip trip("gdal_reads");
    const auto waypoints = trip.only("wpt"), route = trip.only("rtept"), track = trip.only("trkpt");
    ASSERT_EQ(waypoints.size(), 2u);
    ASSERT_EQ(route.size(), 3u);
    ASSERT_EQ(track.size(), 5u);
    struct Case {
        const char* file;
        std::vector<std::vector<GpxRecord>> expected;  // every geometry's points
    };
    // KML gives the route as placemarks and as a line; GDAL's GPX reader
    // gives route and track points as layers of their own as well.
    const Case cases[] = {
        {"tesk.kml", {waypoints, route, route, track}},
        {"tesk.kmz", {waypoints, route, route, track}},
        {"tesk.geojson", {waypoints, route, track}},
        {"tesk.gpx", {waypoints, route, route, track, track}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(trip.dir.run(std::string("ogrinfo -ro -al -q ") + c.file, "ogrinfo"), 0) << trip.dir.read("ogrinfo.log");
        const OgrListing listing = ogr_listing(trip.dir.read("ogrinfo.log"));
        EXPECT_EQ(rounded(listing.positions), rounded(positions_of(c.expected)));
        // GeoJSON keeps the names of a route's points in its coordinateProperties, not as fields.
        const bool point_names = std::string(c.file) != "tesk.geojson";
        for (const auto& group : {waypoints, point_names ? route : std::vector<GpxRecord>()}) {
            for (const GpxRecord& p : group)
                EXPECT_NE(std::find(listing.names.begin(), listing.names.end(), p.name), listing.names.end()) << p.name;
        }
    }
}

TEST(KmlGeoJsonPeerTest, TeskReadsWhatOgr2ogrWritesFromGpx) {
    if (!have("ogr2ogr")) GTEST_SKIP() << "ogr2ogr (GDAL) is not installed";
    Trip trip("gdal_writes");
    peer::ScratchDir& dir = trip.dir;
    ASSERT_EQ(dir.run("ogr2ogr -f KML gdal.kml tesk.gpx waypoints routes tracks", "ogr_kml"), 0) << dir.read("ogr_kml.log");
    for (const char* layer : {"waypoints", "tracks"}) {
        const std::string command = std::string("ogr2ogr -f GeoJSON gdal_") + layer + ".geojson tesk.gpx " + layer;
        ASSERT_EQ(dir.run(command, "ogr_json"), 0) << dir.read("ogr_json.log");
    }
    ASSERT_EQ(dir.run(tesk_command("-i gdal.kml -o from_kml.gpx"), "read_kml"), 0) << dir.read("read_kml.log");
    ASSERT_EQ(dir.run(tesk_command("-i gdal_waypoints.geojson -i gdal_tracks.geojson -o from_json.gpx"), "read_json"), 0)
        << dir.read("read_json.log");

    // GDAL's KML keeps names and positions (its times go to fields of its own).
    std::vector<GpxRecord> from_kml = gpx_points(dir.read("from_kml.gpx"));
    std::vector<GpxRecord> expected = trip.points;
    for (auto* list : {&from_kml, &expected})
        for (GpxRecord& p : *list) {
            p.time.clear();
            p.ele.clear();
            if (p.tag == "rtept") p.name.clear();  // the route's points are only its line
        }
    expect_same_points(expected, from_kml, false);

    // Its GeoJSON keeps names, times and altitudes (an "ele" field) of the
    // waypoints, the positions of the track.
    std::vector<GpxRecord> from_json = gpx_points(dir.read("from_json.gpx"));
    expected = trip.only("wpt");
    for (GpxRecord p : trip.only("trkpt")) {
        p.time.clear();
        p.ele.clear();
        expected.push_back(p);
    }
    for (GpxRecord& p : from_json)
        if (p.tag == "trkpt") p.time.clear();
    expect_same_points(expected, from_json, false);
}

TEST(KmlGeoJsonPeerTest, GpsbabelReadsTeskKml) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    Trip trip("babel_reads");
    for (const char* file : {"tesk.kml", "tesk.kmz"}) {
        SCOPED_TRACE(file);
        if (std::string(file) == "tesk.kmz") {
            // GPSBabel reads KML only; the archive's document is handed to it.
            if (!have("unzip")) continue;
            ASSERT_EQ(trip.dir.run("unzip -o tesk.kmz doc.kml", "unzip"), 0) << trip.dir.read("unzip.log");
            file = "doc.kml";
        }
        ASSERT_EQ(trip.dir.run(std::string("gpsbabel -i kml -f ") + file + " -o gpx -F babel.gpx", "babel"), 0)
            << trip.dir.read("babel.log");
        // GPSBabel takes every Point placemark for a waypoint and every line
        // for a track: the route's points come as waypoints and its line as
        // the first track, the gx:Tracks follow with their times.
        std::vector<GpxRecord> expected = trip.only("wpt");
        for (const GpxRecord& p : retagged(trip.only("rtept"), "wpt")) expected.push_back(p);
        std::vector<GpxRecord> line = retagged(trip.only("rtept"), "trkpt");
        for (GpxRecord& p : line) {
            p.segment = 1;
            p.time.clear();
            p.name.clear();
        }
        expected.insert(expected.end(), line.begin(), line.end());
        for (const GpxRecord& p : retagged(trip.only("trkpt"), "trkpt", 1)) expected.push_back(p);
        std::vector<GpxRecord> babel = gpx_points(trip.dir.read("babel.gpx"));
        for (GpxRecord& p : babel)
            if (p.tag == "trkpt") p.name.clear();
        expect_same_points(expected, babel, false);
    }
}

TEST(KmlGeoJsonPeerTest, TeskReadsGpsbabelKmlAndGeoJson) {
    if (!peer::gpsbabel_available()) GTEST_SKIP() << "gpsbabel is not installed";
    Trip trip("babel_writes");
    peer::ScratchDir& dir = trip.dir;
    ASSERT_EQ(dir.run("gpsbabel -i gpx -f tesk.gpx -o kml -F babel.kml -o geojson -F babel.geojson", "babel"), 0)
        << dir.read("babel.log");
    ASSERT_EQ(dir.run(tesk_command("-i babel.kml -o from_kml.gpx"), "read_kml"), 0) << dir.read("read_kml.log");
    ASSERT_EQ(dir.run(tesk_command("-i babel.geojson -o from_json.gpx"), "read_json"), 0) << dir.read("read_json.log");

    // GPSBabel's KML holds every point as a placemark with its name, time
    // and altitude; the track's points stand in one folder, so its two
    // segments come back as one.
    // GPSBabel writes no altitude where it is 0 m.
    auto no_zero_altitude = [](std::vector<GpxRecord> points) {
        for (GpxRecord& p : points)
            if (p.ele == "0") p.ele.clear();
        return points;
    };
    std::vector<GpxRecord> expected = no_zero_altitude(trip.points);
    for (GpxRecord& p : expected)
        if (p.tag == "trkpt") p.segment = 1;
    std::vector<GpxRecord> from_kml = gpx_points(dir.read("from_kml.gpx"));
    // Its placemarks name each track point after the track ("walk-0"), and
    // tesk keeps those names.
    for (std::size_t i = 0, n = 0; i < from_kml.size(); ++i) {
        if (from_kml[i].tag != "trkpt") continue;
        EXPECT_EQ(from_kml[i].name, "walk-" + std::to_string(n++));
        from_kml[i].name.clear();
    }
    expect_same_points(expected, from_kml, false);

    // Its GeoJSON has the waypoints' names and altitudes and the track's
    // positions, but no times and no routes.
    expected.clear();
    for (GpxRecord p : trip.only("wpt")) {
        p.time.clear();
        expected.push_back(p);
    }
    for (GpxRecord p : no_zero_altitude(trip.only("trkpt"))) {
        p.time.clear();
        p.segment = 1;
        expected.push_back(p);
    }
    std::vector<GpxRecord> from_json = gpx_points(dir.read("from_json.gpx"));
    for (GpxRecord& p : from_json) p.time.clear();
    expect_same_points(expected, from_json, false);
}

}  // namespace
}  // namespace tesk
