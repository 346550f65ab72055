/*
 * Checks the GeoJSON reader and writer through real files: what each geometry becomes in the
 * stores, how faults are reported, and whether written files read back the same. Points become
 * waypoints, lines become tracks or routes, and polygons become routes. The tests decode stored
 * records into the global `current`, which holds one record at a time. Tests that read several
 * files reset the stores between them, because their counts and route numbers start from an empty
 * store.
 */
#include "base/settings.h"
#include "formats/geojson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/format_file_fixture.h"

namespace tesk {
namespace {

class GeoJsonTest : public FormatFileTest {
protected:
    // Runs f and returns what it wrote to stderr. Googletest allows one stderr capture at a time,
    // so f must not start another.
    template <typename F>
    static std::string stderr_of(F f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

// Keys in every order (coordinates before type, properties after the
// geometry), the common spellings of the properties, and every geometry.
constexpr const char* kEveryGeometry = R"({"features": [
  {"geometry": {"coordinates": [-122.25, 47.5, 1234.5], "type": "Point"},
   "properties": {"title": "Camp", "description": "by the lake", "sym": "Campground",
                  "timestamp": "2000-03-07T14:05:09Z", "other": {"name": "not this"}},
   "type": "Feature"},
  {"type": "Feature", "properties": {"name": "Spots"},
   "geometry": {"type": "MultiPoint", "coordinates": [[1, 2], [3, 4]]}},
  {"type": "Feature", "properties": {"name": "Walk", "coordTimes": [["2000-01-01T00:00:00Z", null], ["2000-01-01T00:01:00Z"]]},
   "geometry": {"type": "MultiLineString", "coordinates": [[[20, 10, 100], [20.1, 10.1]], [[20.2, 10.2, 5]]]}},
  {"type": "Feature", "properties": {"name": "Drive", "_gpxType": "rte",
                                      "coordinateProperties": {"names": ["A", "B"]}},
   "geometry": {"type": "LineString", "coordinates": [[7, 8], [9, 10]]}},
  {"type": "Feature", "properties": {"name": "Field"},
   "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [0, 1], [1, 1], [0, 0]], [[0.2, 0.2], [0.3, 0.3], [0.2, 0.2]]]}},
  {"type": "Feature", "properties": {"name": "Both"},
   "geometry": {"type": "GeometryCollection", "geometries": [
     {"type": "Point", "coordinates": [5, 6]},
     {"coordinates": [[1, 1], [2, 2]], "type": "LineString"}]}},
  {"type": "Feature", "properties": {"name": "Nowhere"}, "geometry": null}
], "type": "FeatureCollection"}
)";

// Positions are longitude first, so [-122.25, 47.5, 1234.5] gives latitude 47.5 and altitude
// 1234.5. The first feature also has a "name" nested inside another property, which must not
// replace its title.
TEST_F(GeoJsonTest, ReadsEveryGeometryAndPropertyWhateverTheKeyOrder) {
    write_file("every.geojson", kEveryGeometry);
    const std::string messages = stderr_of([&] { read_input("every.geojson"); });
    // The one skipped feature is "Nowhere", whose geometry is null.
    EXPECT_NE(messages.find("1 features without points skipped"), std::string::npos) << messages;

    std::vector<std::string> names;
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        names.push_back(current.ident);
    }
    // Waypoints and route points in the order read.
    EXPECT_EQ(names, (std::vector<std::string>{"Camp", "Spots", "Spots", "A", "B", "", "", "", "", "Both"}));
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.comment, "by the lake");
    EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");
    // The symbol name "Campground" is turned into its number.
    EXPECT_EQ(current.symbol, 151);
    EXPECT_DOUBLE_EQ(current.altitude, 1234.5);
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);

    // Route 1 is the LineString marked "rte"; without that mark the collection's line goes to the
    // track. Route 2 is the polygon, which needs no mark.
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(1, 1));
    EXPECT_EQ(current.route_name, "Drive");
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(2, 1));
    EXPECT_EQ(current.route_name, "Field");
    EXPECT_FALSE(stores.routes.point(2, 4).empty());  // the outer ring only
    EXPECT_TRUE(stores.routes.point(2, 5).empty());

    // The MultiLineString's two lines, then the line of the collection.
    ASSERT_EQ(stores.track_count, 5);
    // Each line starts a segment of its own: lines of two, one and two points give starts at
    // points 1, 3 and 4.
    const bool starts[] = {true, false, true, true, false};
    // The time lists are nested like the coordinates, so the first time of the second list belongs
    // to point 3. A nullptr here is not compared in the loop; point 2, whose time is null in the
    // file, is checked after it.
    const char* dates[] = {"Sat Jan 01 00:00:00 2000", nullptr, "Sat Jan 01 00:01:00 2000", nullptr, nullptr};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        decode_track_point(current, stores, i + 1, false);
        EXPECT_EQ(current.segment_start, starts[i]);
        if (dates[i]) {
            EXPECT_EQ(current.date_text, dates[i]);
        }
    }
    // Waypoint 2 is a "Spots" point without a time, so it shows the file's time. It has to be
    // copied before the next decode overwrites `current`.
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    const std::string file_time = current.date_text;  // of a point without a time
    decode_track_point(current, stores, 2, false);
    EXPECT_FALSE(current.altitude_known);
    EXPECT_EQ(current.date_text, file_time);  // null: the file's time
}

TEST_F(GeoJsonTest, BareGeometrySingleFeatureAndEmptyCollection) {
    // Both texts hold the same point, once as a bare geometry and once in a feature with null
    // properties, so the same checks serve for both.
    const char* texts[] = {
        R"({"type": "Point", "coordinates": [1.5, 2.5]})",
        R"({"type": "Feature", "geometry": {"type": "Point", "coordinates": [1.5, 2.5]}, "properties": null})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Without this the second text would be counted on top of the first.
        reset_stores();
        write_file("one.geojson", text);
        read_input("one.geojson");
        ASSERT_EQ(stores.waypoint_count(), 1);
        decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
        EXPECT_DOUBLE_EQ(current.latitude, 2.5);
    }
    // An empty collection is no feature without points.
    write_file("empty.geojson", R"({"type": "FeatureCollection", "features": []})");
    // Empty stderr means that no message about skipped features was given either.
    EXPECT_EQ(stderr_of([&] { read_input("empty.geojson"); }), "");
}

TEST_F(GeoJsonTest, BadInputIsReportedWithLineAndColumn) {
    settings.salvage = true;  // each bad input would end the run
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\"type\": \"Point\",\n \"coordinates\": [1, 2}", "at line 2, column 22: Missing a comma or ']' after an array element."},
        {"", "at line 1, column 1: The document is empty."},
        {"{\"type\": \"Point\", \"coordinates\": [[1, 2], 3]}", "at line 1, column 43: wrong nesting: numbers beside positions"},
        {"{\"type\": \"Point\", \"coordinates\": {\"x\": 1}}", "at line 1, column 34: wrong nesting: coordinates hold an object"},
        {"{\"type\": \"Point\",\n\n \"coordinates\": [1e999, 2]}", "at line 3, column 18: Number too big to be stored in double."},
        // Numbers that are no plain decimals: RapidJSON's own faults, in their places.
        {"{\"type\": \"Point\", \"coordinates\": [1., 2]}", "at line 1, column 37: Miss fraction part in number."},
        {"{\"type\": \"Point\", \"coordinates\": [-, 2]}", "at line 1, column 36: Invalid value."},
        {"{\"type\": \"Point\", \"coordinates\": [01, 2]}", "at line 1, column 36: Missing a comma or ']' after an array element."},
        {"{\"type\": \"Point\", \"coordinates\": [1.5e, 2]}", "at line 1, column 39: Miss exponent in number."},
        {"{\"type\": \"Point\", \"coordinates\": [-0.5x, 2]}", "at line 1, column 39: Missing a comma or ']' after an array element."},
        {"{\"type\": \"Point\", \"coordinates\": 12.25}", "at line 1, column 34: wrong nesting: coordinates are a single number"},
        {"{\"type\": \"Point\", \"coordinates\": [1, 2], \"x\": -01}", "at line 1, column 49: Missing a comma or '}' after an object member."},
        // Strings: RapidJSON's faults, and the reader's, after the string.
        {"{\"type\": \"Point\", \"coordinates\": [\"x\", 2]}", "at line 1, column 38: wrong nesting: a position holds a text"},
        {"{\"type\": \"Po\\u0069nt\", \"coordinates\": [\"\\u0031\", 2]}", "at line 1, column 48: wrong nesting: a position holds a text"},
        {"{\"type\": \"Point\", \"coordinates\": [1, 2], \"name\": \"a\tb\"}", "at line 1, column 52: Invalid escape character in string."},
        {"{\"type\": \"Point\", \"coordinates\": [1, 2], \"name\": \"ab", "at line 1, column 53: Missing a closing quotation mark in string."},
        {"{\"type\": \"Point\", \"coordinates\": [1, 2], \"na\\me\": 1}", "at line 1, column 45: Invalid escape character in string."},
        {"{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
         "nested too deeply"},
        {"{\"type\": \"Point\", \"coordinates\": [1, 2]} {}", "at line 1, column 42: text after the document"},
        {"[{\"type\": \"Point\", \"coordinates\": [1, 2]}]", "at line 1, column 1: the document is an array, no GeoJSON object"},
        {"\"Point\"", "at line 1, column 1: the document is no GeoJSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Some cases may store a point before their fault, so each starts from empty stores.
        reset_stores();
        write_file("bad.geojson", c.text);
        const std::string messages = stderr_of([&] { read_input("bad.geojson"); });
        // The opening with the file's path is common to the cases; the position and the fault are
        // looked for separately below.
        EXPECT_NE(messages.find("GeoJSON file '" + path("bad.geojson") + "' is damaged "), std::string::npos)
            << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
}

// Numbers and texts read the same wherever the end of one of the reader's
// 256 KiB chunks falls in them: a padding text moves the positions across
// the first chunk end, byte by byte, and every read stores what the read
// with the chunk end in the padding stores.
TEST_F(GeoJsonTest, NumbersAndTextsCutByAChunkEndReadWhole) {
    settings.salvage = true;  // a fault shows as a difference, not the end of the run
    constexpr std::size_t kChunk = 1 << 18;
    // Starts with the quote that closes the padding text, which `head` leaves open. The strings
    // are raw, so the escapes in the name reach the file as written and the reader has to decode
    // them, also when a chunk ends inside one.
    std::string tail = R"(", "name": "Q\"u\\ote \u00e9"}, "geometry": {"type": "MultiPoint", "coordinates": [)";
    tail += "[-0, -0.0, -0], [1e-3, 0.5E+1, 1E2], [-12, 12, 1000], [45.12345678901234567890, -1.5e1], "
            "[0.000000000000000000001, 89.99999999999999999999], [-179.9999995, -0.000001, 12.5], "
            "[18446744073709551615e-18, -9223372036854775809e-18]]}}";
    const std::string head = R"({"type": "Feature", "properties": {"pad": ")";
    // The defaulted comparison takes doubles exactly, so a number that differs in its last bit
    // because of a cut fails the test. Only 0 and -0 count as equal.
    struct Stored {
        double longitude, latitude, altitude;
        std::string ident;
        bool operator==(const Stored&) const = default;
    };
    // Writes the file with `pad` bytes of padding, reads it into emptied stores and returns the
    // stored points.
    auto read = [&](std::size_t pad) {
        reset_stores();
        write_file("cut.geojson", head + std::string(pad, 'x') + tail);
        read_input("cut.geojson");
        std::vector<Stored> stored;
        for (long i = 1; i <= stores.waypoint_count(); ++i) {
            decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
            stored.push_back({current.longitude, current.latitude, current.altitude, current.ident});
        }
        return stored;
    };
    // With a whole chunk of padding after `head`, the first chunk ends inside the padding and all
    // of `tail` lies uncut in the second.
    const std::vector<Stored> whole = read(kChunk);
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole[0].ident, "Q\"u\\ote \xC3\xA9");
    EXPECT_DOUBLE_EQ(whole[1].latitude, 5);
    EXPECT_DOUBLE_EQ(whole[2].altitude, 1000);
    // 18446744073709551615 is the largest unsigned 64-bit integer, and the latitude beside it has
    // digits one beyond the smallest signed one. Both must come out right after scaling by e-18.
    EXPECT_NEAR(whole[6].longitude, 18.446744, 1e-9);
    // Head and padding together are `shift` bytes short of a chunk, so the chunk ends after
    // `shift` bytes of `tail`. At 0 it ends just before the closing quote of the padding; each
    // further step cuts one byte later, through all of `tail`.
    for (std::size_t shift = 0; shift < tail.size(); ++shift) {
        SCOPED_TRACE(shift);
        EXPECT_TRUE(read(kChunk - head.size() - shift) == whole);
    }
    // A number longer than a chunk.
    reset_stores();
    // With 262149 zeros after the point, this number cannot fit into one chunk wherever it starts.
    write_file("long.geojson", R"({"type": "Point", "coordinates": [1.)" + std::string(kChunk + 5, '0') + "1, 2]}");
    read_input("long.geojson");
    ASSERT_EQ(stores.waypoint_count(), 1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    // The final 1 is far below the precision of a double, so the value is exactly 1.
    EXPECT_EQ(current.longitude, 1.0);
}

// The full names of a line's points keep their bytes, but for a ';', a
// control character or DEL, wherever it stands in them (the reader checks
// them eight bytes at a time).
TEST_F(GeoJsonTest, LinePointNamesWithCharactersAStoredRecordCannotHold) {
    const std::string plain = "abcdefghijklmnopqrst";  // two blocks of eight and four, more than an ident
    struct Odd {
        const char* json;  // as the file writes it
        char stored;       // what the name keeps of it
    };
    // JSON does not allow raw control characters below 0x20 in a string, so those are written as
    // escapes; DEL may stand as it is. An escape is several bytes in the file but one character in
    // the name, so the kept name has the length of `plain`.
    const Odd odds[] = {{";", ':'}, {"\\u0001", ' '}, {"\\u001f", ' '}, {"\\n", ' '}, {"\x7f", ' '}};
    std::string names, coordinates;
    std::vector<std::string> expected;
    for (const Odd& odd : odds)
        for (std::size_t at = 1; at + 1 < plain.size(); ++at) {
            // The odd character replaces the one at `at`, which runs from 1 to 18: the first and
            // last letters stay. That covers each place in a block of eight and the rest after the
            // last full block.
            names += (names.empty() ? "\"" : ", \"") + plain.substr(0, at) + odd.json + plain.substr(at + 1) + "\"";
            // The count of names so far serves as the latitude, so it is read before this name is
            // added. Five characters in 18 places give 90 points at latitudes 0 to 89; a sixth
            // character in the list would go past 90 degrees.
            coordinates += std::string(coordinates.empty() ? "" : ", ") + "[1, " + std::to_string(expected.size()) + "]";
            std::string kept = plain;
            kept[at] = odd.stored;
            expected.push_back(kept);
        }
    // A name with nothing to replace comes last and must be kept unchanged.
    names += ", \"" + plain + "\"";
    coordinates += ", [1, 0.5]";
    expected.push_back(plain);
    write_file("names.geojson", R"({"type": "Feature", "properties": {"_gpxType": "rte", "coordinateProperties": {"names": [)" +
                                    names + R"(]}}, "geometry": {"type": "LineString", "coordinates": [)" + coordinates + "]}}");
    read_input("names.geojson");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The first point of a route is decoded with a kind of its own, as elsewhere in these
        // tests.
        decode_record(current, stores, 0, i == 0 ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &stores.routes.point(1, static_cast<long>(i) + 1));
        EXPECT_EQ(current.extras.name, expected[i]) << i;
    }
}

// A long track goes out with its times after its positions (they wait in a
// temporary file) and comes back the same, through the track temp file.
TEST_F(GeoJsonTest, LongTrackRoundTripThroughTheTemporaryFiles) {
    constexpr int kPoints = 30000;
    // Enough points to send the track to its temporary file instead of keeping it in memory.
    push_walk_to_track_temp_file(kPoints);
    write_output("long.geojson", write_geojson);
    const std::string first = read_file("long.geojson");
    // The last point has index 29999: its longitude has moved by 0.29999 and its altitude is half
    // the index, 14999.5. Finding it directly before the closing brackets shows that no position
    // is missing at the end.
    EXPECT_NE(first.find("[-20.29999, 10.29999, 14999.5]]\r\n]}"), std::string::npos);
    // The times are one second apart from midnight, and 29999 seconds are 8 h 19 min 59 s.
    EXPECT_NE(first.find("\"2000-01-01T08:19:59Z\"]\r\n]}}}"), std::string::npos);
    // Empties the stores, so that the second file can hold only what was read from the first.
    reset_run_for_test();
    ::setenv("TESK_NOW", "946728000", 1);
    read_input("long.geojson");
    ASSERT_EQ(stores.track_count, kPoints);
    write_output("again.geojson", write_geojson);
    // The files are compared whole, so any drift in a coordinate, altitude or time between the two
    // writes shows.
    EXPECT_EQ(read_file("again.geojson"), first);
}

TEST_F(GeoJsonTest, WriterEscapesTextsAndKeepsRoutePointNamesAndTimes) {
    // The name holds a quote and a backslash, both of which JSON must escape, and the comment a
    // tab. The first route point has a time but no altitude, the second an altitude but no time.
    write_file("in.gpx", R"(<gpx version="1.1"><wpt lat="1" lon="2"><name>Q&quot;uote\</name><cmt>tab&#9;here</cmt></wpt>
<rte><name>Trip</name><rtept lat="3" lon="4"><name>R1</name><time>2000-01-01T00:00:00Z</time></rtept>
<rtept lat="5" lon="6"><ele>7</ele><name>R2</name></rtept></rte></gpx>)");
    read_input("in.gpx");
    const std::string json = written("texts.geojson", write_geojson);
    // The tab comes out as a plain space, not as a JSON escape.
    EXPECT_NE(json.find(R"("name": "Q\"uote\\", "cmt": "tab here")"), std::string::npos) << json;
    // The lists run parallel to the coordinates, so the missing time of R2 is written as null.
    // Leaving it out would shift later times onto the wrong points.
    EXPECT_NE(json.find(R"({"_gpxType": "rte", "name": "Trip", "coordinateProperties": {"names": ["R1", "R2"], )"
                        R"("times": ["2000-01-01T00:00:00Z", null]}})"),
              std::string::npos)
        << json;
    // Longitude comes first, and a third number is written only for the point that has an
    // altitude.
    EXPECT_NE(json.find(R"("geometry": {"type": "LineString", "coordinates": [[4, 3], [6, 5, 7]]}})"), std::string::npos);
    // The route from the GPX file must go first, or the one read back would not be the only
    // candidate for route 1.
    reset_stores();
    read_input("texts.geojson");
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(1, 1));
    EXPECT_EQ(current.route_name, "Trip");
    EXPECT_EQ(current.ident, "R1");
    EXPECT_EQ(current.date_text, "Sat Jan 01 00:00:00 2000");
}

}  // namespace
}  // namespace tesk
