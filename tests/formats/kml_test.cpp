/*
 * Reads KML, KMZ and one GeoJSON text into the stores, and writes stored points out as KML or KMZ.
 * A reading test puts its text in a file, passes it to read_input with the error output captured
 * if messages matter, then compares counts and fields. Fields are reached by decoding one stored
 * record at a time into the shared record current, so a decode must come right before the checks
 * that depend on it. Tests that loop over several inputs call reset_stores before each one, so
 * that counts and indexes starting at 1 belong to that input alone. Writing tests push points
 * first, then look at the file's text or read it back.
 */
#include "formats/kml.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/text_helpers.h"
#include "geo/date_text.h"
#include "support/test_session.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"

namespace tesk {
namespace {

class KmlTest : public FormatFileTest {
protected:
    // Runs f and returns what it wrote to the error output. GoogleTest allows one capture of that
    // stream at a time, so calls must not be nested, and f's messages show up in a failure only if
    // the test prints the returned string.
    template <typename F>
    static std::string stderr_of(F f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
    // Every waypoint's ident, in store order.
    static std::vector<std::string> waypoint_names() {
        // The count takes in the points of routes as well, so names can hold more entries than
        // there are Point placemarks. Each decode overwrites current, which is left holding the
        // last record; a test that wants another record's fields has to decode it again.
        std::vector<std::string> names;
        for (long i = 1; i <= stores.waypoint_count(); ++i) {
            decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
            names.push_back(current.ident);
        }
        return names;
    }
};

// Every geometry the reader takes, with the names and times of a placemark
// before and after its geometry, nested folders and documents, and the
// features that hold no points.
constexpr const char* kEveryGeometry = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
<Document><name>outer</name>
  <NetworkLink><name>elsewhere</name><Link><href>x.kml</href></Link></NetworkLink>
  <GroundOverlay><name>picture</name><LatLonBox><north>1</north></LatLonBox></GroundOverlay>
  <Folder><name>Places</name>
    <Placemark>
      <Point><coordinates> -122.25 , 47.5 , 1234.5 </coordinates></Point>
      <TimeSpan><end>2000-03-08T00:00:00Z</end><begin>2000-03-07T14:05:09Z</begin></TimeSpan>
      <description><![CDATA[<b>Camp</b> & lake]]></description>
      <name>Camp</name>
    </Placemark>
    <Document><Folder><Placemark><name>Deep</name><TimeStamp><when>2001-06-30T10:30:00+02:00</when></TimeStamp>
      <Point><coordinates>151.2,-33.9</coordinates></Point></Placemark></Folder></Document>
  </Folder>
  <Placemark><name>Walk</name>
    <gx:MultiTrack>
      <gx:Track>
        <when>2000-01-01T00:00:00Z</when><when>2000-01-01T00:00:10Z</when>
        <gx:coord>20 10 100</gx:coord><gx:coord>20.1 10.1 101</gx:coord>
      </gx:Track>
      <gx:Track><gx:coord>20.2 10.2</gx:coord></gx:Track>
    </gx:MultiTrack>
  </Placemark>
  <Placemark><name>Line and spot</name>
    <MultiGeometry>
      <LineString><coordinates>1,2,3
        1.5,2.5,4 1.75, 2.75</coordinates></LineString>
      <Point><coordinates>5,6</coordinates></Point>
    </MultiGeometry>
  </Placemark>
  <Placemark><name>Field</name>
    <Polygon>
      <outerBoundaryIs><LinearRing><coordinates>0,0 0,1 1,1 0,0</coordinates></LinearRing></outerBoundaryIs>
      <innerBoundaryIs><LinearRing><coordinates>0.2,0.2 0.2,0.3 0.3,0.3 0.2,0.2</coordinates></LinearRing></innerBoundaryIs>
    </Polygon>
  </Placemark>
  <Folder><name>Routes</name>
    <Placemark><name>Drive</name><LineString><coordinates>7,8 9,10</coordinates></LineString></Placemark>
  </Folder>
  <Placemark><name>Nothing here</name></Placemark>
</Document>
</kml>
)";

// One document covers all the geometries, so the stores are checked together: 3 waypoints, 4 + 2
// route points and 6 track points. A geometry sent to the wrong store would shift at least one of
// these counts.
TEST_F(KmlTest, ReadsEveryGeometryWhateverTheOrderOfItsElements) {
    write_file("every.kml", kEveryGeometry);
    const std::string messages = stderr_of([&] { read_input("every.kml"); });
    // The three are the NetworkLink, the GroundOverlay and the placemark "Nothing here". The
    // folders and the nested Document hold no points themselves either, but they are not counted
    // as skipped.
    EXPECT_NE(messages.find("3 features that hold no points skipped (NetworkLink, GroundOverlay, Placemark without "
                            "coordinates)"),
              std::string::npos)
        << messages;

    // Waypoints, then the route points, in the order read.
    EXPECT_EQ(waypoint_names(),
              (std::vector<std::string>{"Camp", "Deep", "Line and spot", "", "", "", "", "", ""}));
    // Camp has its Point before its time, description and name, so these fields can be right only
    // if the reader joins them to the point after the geometry has been read.
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    // The CDATA text comes through as it stands, with its tags and its bare ampersand.
    EXPECT_EQ(current.comment, "<b>Camp</b> & lake");
    EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");  // the begin of its TimeSpan
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);
    EXPECT_DOUBLE_EQ(current.longitude, -122.25);
    EXPECT_DOUBLE_EQ(current.altitude, 1234.5);
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    // The time is converted to UTC: 10:30 at +02:00 is 08:30.
    EXPECT_EQ(current.date_text, "Sat Jun 30 08:30:00 2001");
    // The tuple "151.2,-33.9" has no third number, which must read as an unknown altitude and not
    // as a known altitude of 0.
    EXPECT_FALSE(current.altitude_known);

    // The outer ring of the polygon is route 1, the line of the Routes folder route 2.
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(1, 1));
    // A route takes its name from the placemark that holds the geometry, here the polygon's; the
    // second route is named "Drive" and not after its folder "Routes".
    EXPECT_EQ(current.route_name, "Field");
    // The outer ring has four tuples and the last repeats the first. That closing point is kept,
    // so point 4 exists.
    EXPECT_FALSE(stores.routes.point(1, 4).empty());
    // A fifth point would mean that the inner ring had been joined to the outer one.
    EXPECT_TRUE(stores.routes.point(1, 5).empty());
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(2, 1));
    EXPECT_EQ(current.route_name, "Drive");
    // KML puts the longitude first: "7,8" is longitude 7, latitude 8.
    EXPECT_DOUBLE_EQ(current.latitude, 8);

    // Two gx:Tracks and the LineString: three segments.
    ASSERT_EQ(stores.track_count, 6);
    // One track point as it should decode. A null date means that the point has no time in the
    // document, and its date text is then left unchecked.
    struct Expected {
        double lat, lon;
        bool start, has_altitude;
        const char* date;
    };
    // In document order: two timed points of the first gx:Track, the single point of the second,
    // then the three of the LineString. The last tuple, "1.75, 2.75", has a blank after its comma
    // and must still be read as one position, without altitude.
    const Expected expected[] = {
        {10, 20, true, true, "Sat Jan 01 00:00:00 2000"},   {10.1, 20.1, false, true, "Sat Jan 01 00:00:10 2000"},
        {10.2, 20.2, true, false, nullptr},                 {2, 1, true, true, nullptr},
        {2.5, 1.5, false, true, nullptr},                   {2.75, 1.75, false, false, nullptr},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        decode_track_point(current, stores, i + 1, false);
        EXPECT_DOUBLE_EQ(current.latitude, expected[i].lat);
        EXPECT_DOUBLE_EQ(current.longitude, expected[i].lon);
        // Only the first point of each gx:Track or line starts a segment: points 1, 3 and 4.
        EXPECT_EQ(current.segment_start, expected[i].start);
        EXPECT_EQ(current.altitude_known, expected[i].has_altitude);
        if (expected[i].date) {
            EXPECT_EQ(current.date_text, expected[i].date);
        }
    }
}

// The same single placemark is read under several root elements. The namespace address, its
// absence or a prefix on the tags must make no difference to the result.
TEST_F(KmlTest, ReadsEveryKmlNamespaceAndNone) {
    const char* roots[] = {
        "<kml xmlns=\"http://earth.google.com/kml/2.0\">",
        "<kml xmlns=\"http://earth.google.com/kml/2.1\">",
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
        "<kml>",
        "<k:kml xmlns:k=\"http://www.opengis.net/kml/2.2\">",
    };
    for (const char* root : roots) {
        SCOPED_TRACE(root);
        reset_stores();
        // Here rfind with position 0 tests only the start of the string. The prefixed root needs
        // the prefix on its closing tag and on each inner element, or the document would not be
        // well formed or its elements would lie outside the namespace.
        const std::string close = std::string(root).rfind("<k:", 0) == 0 ? "</k:kml>" : "</kml>";
        const std::string prefix = close == "</k:kml>" ? "k:" : "";
        write_file("ns.kml", std::string(root) + "<" + prefix + "Placemark><" + prefix + "name>A</" + prefix +
                                 "name><" + prefix + "Point><" + prefix + "coordinates>1,2</" + prefix +
                                 "coordinates></" + prefix + "Point></" + prefix + "Placemark>" + close);
        read_input("ns.kml");
        EXPECT_EQ(waypoint_names(), std::vector<std::string>{"A"});
    }
}

TEST_F(KmlTest, DamagedOrForeignFilesAreReportedWithThePlace) {
    settings.salvage = true;  // each bad input would end the run
    struct Case {
        const char* text;
        const char* message;
        long waypoints;  // read before the fault
    };
    const Case cases[] = {
        {"<kml><Placemark><name>A</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n"
         "<Placemark><name>B</Placemark></kml>",
         "KML file '{}' is damaged at line 2, column 21: mismatched tag", 1},
        {"<kml><Placemark><Point><coordinates>1,2", "is damaged at line 1, column 40: no element found", 0},
        {"<gpx version=\"1.1\"></gpx>", "Not a KML file: '{}' (its root element is <gpx>)", 0},
        {"<kml><Placemark><Point><coordinates>x,2</coordinates></Point></Placemark></kml>",
         "Skipped line 1 of '{}': coordinates not numbers", 0},
        {"<kml><Placemark><Point><coordinates>1,200</coordinates></Point></Placemark></kml>",
         "Skipped line 1 of '{}': position out of range", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_stores();
        write_file("bad.kml", c.text);
        const std::string messages = stderr_of([&] { read_input("bad.kml"); });
        std::string expected = c.message;
        // The messages give the file's full path, known only at run time, so it is put in place of
        // the braces. The second case has none and is searched for as it stands.
        if (const std::size_t at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, path("bad.kml"));
        EXPECT_NE(messages.find(expected), std::string::npos) << messages;
        EXPECT_EQ(stores.waypoint_count(), c.waypoints);
    }
}

// The words of a gx:coord, blanks of any kind between and around them: two
// or three numbers make a point, anything else is reported and skipped.
TEST_F(KmlTest, TrackCoordinatesAreTwoOrThreeWords) {
    struct Case {
        const char* coord;
        const char* message;  // nullptr: stored
        double lon, lat;
        bool has_altitude;
    };
    // Blanks alone count as no coordinates, the same as an empty element. The comma in "20,10"
    // does not separate words here, unlike in a coordinates element, so that text is a single word
    // and is refused.
    const Case cases[] = {
        {"20 10", nullptr, 20, 10, false},
        {"\n\t 20.5\r\n 10.25 \t 7 \n", nullptr, 20.5, 10.25, true},
        {"", "no coordinates", 0, 0, false},
        {" \n\t ", "no coordinates", 0, 0, false},
        {"20", "coordinates not numbers", 0, 0, false},
        {"20 10 5 1", "coordinates not numbers", 0, 0, false},
        {"20 x", "coordinates not numbers", 0, 0, false},
        {"20,10", "coordinates not numbers", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coord);
        reset_stores();
        write_file("coord.kml", std::string("<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark>"
                                            "<gx:Track><gx:coord>") +
                                    c.coord + "</gx:coord></gx:Track></Placemark></kml>");
        const std::string messages = stderr_of([&] { read_input("coord.kml"); });
        // A refused coord must leave no track point behind, not even one with a partial position.
        if (c.message) {
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
            EXPECT_EQ(stores.track_count, 0);
            continue;
        }
        ASSERT_EQ(stores.track_count, 1) << messages;
        decode_track_point(current, stores, 1, false);
        EXPECT_DOUBLE_EQ(current.longitude, c.lon);
        EXPECT_DOUBLE_EQ(current.latitude, c.lat);
        EXPECT_EQ(current.altitude_known, c.has_altitude);
    }
}

// The whens of a gx:Track pair with its coords in order, however a when's
// text is laid out: blanks and line breaks around or inside it, or no time.
TEST_F(KmlTest, TrackWhensPairWithCoordsWhateverTheirLayout) {
    // Six whens stand before six coords, and the coords run 1 1 to 6 6 so that a point's latitude
    // tells its place in the list. The empty fifth when must still use up its place: if it were
    // dropped, the time ending in 50 would move from point 6 to point 5.
    write_file("whens.kml", "<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark><gx:Track>"
                            "<when>2000-01-01T00:00:00Z</when>"
                            "<when>\n    2000-01-01T00:00:10Z\r\n  </when>"
                            "<when>  2000-01-01T00:00:20Z  </when>"
                            "<when>2000-01-01\nT00:00:30Z</when>"
                            "<when></when>"
                            "<when>2000-01-01T00:00:50Z</when>"
                            "<gx:coord>1 1</gx:coord><gx:coord>2 2</gx:coord><gx:coord>3 3</gx:coord>"
                            "<gx:coord>4 4</gx:coord><gx:coord>5 5</gx:coord><gx:coord>6 6</gx:coord>"
                            "</gx:Track></Placemark></kml>");
    const std::string messages = stderr_of([&] { read_input("whens.kml"); });
    // A line break inside the time makes it no time; the point stays.
    EXPECT_NE(messages.find("time '2000-01-01 T00:00:30Z' not understood"), std::string::npos) << messages;
    ASSERT_EQ(stores.track_count, 6) << messages;
    // Null stands for a point without a time: the fourth, whose when is not understood, and the
    // fifth, whose when is empty.
    const char* const dates[] = {"Sat Jan 01 00:00:00 2000", "Sat Jan 01 00:00:10 2000", "Sat Jan 01 00:00:20 2000",
                                 nullptr, nullptr, "Sat Jan 01 00:00:50 2000"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        decode_track_point(current, stores, i + 1, false);
        EXPECT_DOUBLE_EQ(current.latitude, i + 1);
        EXPECT_EQ(current.extras.no_time, dates[i] == nullptr);
        if (dates[i]) {
            EXPECT_EQ(current.date_text, dates[i]);
        }
    }
}

// A track long enough that its times wait in the reader's temporary file and
// its positions in the writer's, through the track temp file, back equal.
TEST_F(KmlTest, LongTrackRoundTripThroughTheTemporaryFiles) {
    constexpr int kPoints = 30000;
    push_walk_to_track_temp_file(kPoints);
    write_output("long.kml", write_kml);
    const std::string kml = read_file("long.kml");
    // This is the last point, number 29999 counting from 0: 29999 x 0.00001 = 0.29999 beyond -20
    // and 10, and 29999 x 0.5 = 14999.5 for the altitude. Finding it shows that the walk was
    // written to its end.
    EXPECT_NE(kml.find("<gx:coord>-20.29999 10.29999 14999.5</gx:coord>"), std::string::npos);

    const std::string first = read_file("long.kml");
    // The points pushed above have to be gone before the file is read, or the count below would
    // not be exactly kPoints.
    reset_run_for_test();
    ::setenv("TESK_NOW", "946728000", 1);
    read_input("long.kml");
    ASSERT_EQ(stores.track_count, kPoints);
    write_output("again.kml", write_kml);
    // The two files are compared byte for byte, so a lost digit, time or segment break anywhere in
    // the track fails the test.
    EXPECT_EQ(read_file("again.kml"), first);
}

TEST_F(KmlTest, WritesOneStylePerKindAndLinesForATrackWithoutTimes) {
    // Three points at longitude 2 and latitudes 1, 2 and 3, with neither time nor altitude.
    for (int i = 0; i < 3; ++i) {
        current.record_type = 'T';
        current.record_name = "T;0;;";
        current.latitude = 1 + i;
        current.longitude = 2;
        set_hemispheres(current);
        current.date_text = "no time";
        clear_altitude(current);
        push_track(current, stores);
    }
    const std::string kml = written("lines.kml", write_kml);
    // The altitude is unknown, so the tuples have two numbers and no 0 in third place. The search
    // text also fixes the CRLF line ends and the indentation.
    EXPECT_NE(kml.find("<MultiGeometry>\r\n          <LineString><coordinates>2,1 2,2 2,3</coordinates></LineString>"),
              std::string::npos)
        << kml;
    EXPECT_EQ(kml.find("gx:Track"), std::string::npos);
    std::size_t styles = 0;
    // The blank after "<Style" keeps other tags that begin with the same letters, such as StyleMap
    // or styleUrl, out of the count.
    for (std::size_t at = kml.find("<Style "); at != std::string::npos; at = kml.find("<Style ", at + 1)) ++styles;
    EXPECT_EQ(styles, 3u);
}

// A route holds 99 points: a longer route line of either format is kept whole
// as a track segment, with a message, rather than ending the run at the limit.
TEST_F(KmlTest, LongRouteLineIsReadAsOneRoute) {
    // Builds the same 150 positions in both notations, from longitude 1 to 1.149 at latitude 2.
    // The separator goes before each position but the first.
    std::string kml_tuples, json_positions;
    for (int i = 0; i < 150; ++i) {
        const std::string x = std::to_string(1 + i * 0.001);
        kml_tuples += (i ? " " : "") + x + ",2";
        json_positions += (i ? ", [" : "[") + x + ", 2]";
    }
    // Each format reaches the route store in its own way: the KML line because it lies in a folder
    // named "Routes", the GeoJSON one as the outer ring of a polygon.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"long.kml", "<kml><Folder><name>Routes</name><Placemark><name>LONG</name><LineString><coordinates>" +
                         kml_tuples + "</coordinates></LineString></Placemark></Folder></kml>"},
        {"long.geojson", R"({"type": "Feature", "properties": {"name": "LONG"}, "geometry": {"type": "Polygon", )"
                         R"("coordinates": [[)" + json_positions + "]]}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_stores();
        write_file(c.name, c.text);
        const std::string messages = stderr_of([&] { read_input(c.name); });
        // All 150 points are expected in route 1, with no message and nothing put in the track
        // store.
        EXPECT_EQ(messages, "");
        EXPECT_EQ(stores.track_count, 0);
        // The pointer is asserted first because the next line dereferences it.
        ASSERT_NE(stores.routes.find(1), nullptr);
        EXPECT_EQ(stores.routes.find(1)->point_count(), 150);
        EXPECT_NE(stores.routes.point(1, 1).find(";LONG;"), std::string::npos) << stores.routes.point(1, 1);
    }
}

TEST_F(KmlTest, KmzHoldsTheDocumentAndBadArchivesAreReported) {
    settings.salvage = true;  // each bad input would end the run
    set_point("PEAK", "the top", 46.5, 7.9, "Sat Jan 01 12:00:00 2000");
    set_altitude(current, 4158);
    push_waypoint(current, stores);
    write_output("peak.kmz", write_kmz);
    const std::string kmz = read_file("peak.kmz");
    // These four bytes open a zip's first local file header. Comparing at offset 0 shows that the
    // output is an archive and not bare KML.
    ASSERT_EQ(kmz.compare(0, 4, "PK\x03\x04"), 0);
    // Empties the stores, so the waypoint found below can only have come from the archive.
    reset_stores();
    read_input("peak.kmz");
    ASSERT_EQ(stores.waypoint_count(), 1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "PEAK");
    EXPECT_EQ(current.comment, "the top");
    EXPECT_DOUBLE_EQ(current.altitude, 4158);

    // A zip without a .kml entry, and a file that is no zip.
    {
        int error = 0;
        zip_t* archive = zip_open(path("nokml.kmz").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // libzip does not copy this buffer and reads it only when zip_close writes the archive, so
        // the text must live until then. The last argument of zip_source_buffer, 0, tells libzip
        // not to free it.
        static const char kText[] = "not a document";
        zip_source_t* source = zip_source_buffer(archive, kText, sizeof kText - 1, 0);
        // Once the call succeeds the archive owns the source, so the test does not free it.
        ASSERT_GE(zip_file_add(archive, "readme.txt", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    // The content would do as a KML document; it is refused because a file named .kmz has to be an
    // archive.
    write_file("text.kmz", "<kml></kml>");
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"nokml.kmz", "holds no .kml document"},
        {"text.kmz", "is damaged: Not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_stores();
        const std::string messages = stderr_of([&] { read_input(c.name); });
        EXPECT_NE(messages.find(std::string("KMZ file '") + path(c.name) + "' " + c.message), std::string::npos)
            << messages;
        EXPECT_EQ(stores.waypoint_count(), 0);
    }
}

}  // namespace
}  // namespace tesk
