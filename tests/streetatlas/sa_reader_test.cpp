/*
 * Builds small Street Atlas files in memory, reads them and checks what reached the shared stores
 * and stderr. Bytes assembles header, items and route section; the fixture's read() parses the
 * header, hands its item count to the item reader and returns the messages. Stored records are
 * text, so a test decodes one into the global current record and compares its fields. Since
 * current, stores and the header template outlive a call, the fixture resets the run before each
 * of its tests, and loops that need fresh stores reset again per pass. Damaged input is judged by
 * its message and by how much was stored before reading stopped.
 */
#include "streetatlas/sa_reader.h"

#include <gtest/gtest.h>

#include "base/skip_report.h"

#include "base/io.h"
#include "base/settings.h"
#include "support/test_session.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "streetatlas/sa_bytes.h"
#include "streetatlas/sa_format.h"
#include "support/test_state.h"
#include "text/text_writer.h"

namespace tesk {
namespace {

using sa_test::Bytes;

// The helpers work on the globals, so the fields checked after a decode belong to whichever record
// was decoded last.
class SaReaderTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }

    // Reads the bytes as a file of this kind; returns what went to stderr.
    std::string read(const std::string& data, SaKind kind = SaKind::sa4) {
        // GoogleTest allows one stderr capture at a time, so a caller must not hold one open
        // around read(). A negative count is the header's failure signal, and no item is read
        // after it. The name map.sa4 appears in the messages whatever kind is passed.
        testing::internal::CaptureStderr();
        ByteReader in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        const long count = read_sa3_header(in, "map.sa4");
        if (count >= 0) read_sa_items(current, stores, in, count, kind, "map.sa4");
        return testing::internal::GetCapturedStderr();
    }
    // Record numbers start at 1 here, unlike the direct indexing of stores.tracks, which starts at
    // 0.
    void waypoint(long i) { decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none); }
    // Decodes the text of the slot through the pointer, with 0 as record number. Slot 1 has a
    // decode kind of its own, and the tests check route_name right after decoding that slot.
    void route_point(int r, int i) {
        decode_record(current, stores, 0, i == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &stores.routes.point(r, i));
    }
};

// Words count down from 0x80000000 as degrees grow, with 8388607 steps to the degree: 1 degree is
// 0x80000000 - 0x7FFFFF = 0x7F800001, and -100 degrees lies 838860700 above the zero word.
TEST(SaCoordinates, WordsAndDegrees) {
    EXPECT_DOUBLE_EQ(sa_to_degrees(0x80000000u), 0.0);
    EXPECT_NEAR(sa_to_degrees(0x7F800001u), 1.0, 1e-12);
    EXPECT_NEAR(sa_to_degrees(0x80000000u - 838860700u), 100.0, 1e-9);
    EXPECT_EQ(degrees_to_sa(1.0), 0x7F800001u);
    EXPECT_EQ(degrees_to_sa(-100.0), 0x80000000u + 838860700u);
    // Truncation toward zero on both sides of 0.
    EXPECT_EQ(degrees_to_sa(0.9 / 8388607.0), 0x80000000u);
    // 0.9 / 8388607 degree is nine tenths of a step. Rounding would move the word by one in either
    // direction; truncation has to give the exact zero word for both signs.
    EXPECT_EQ(degrees_to_sa(-0.9 / 8388607.0), 0x80000000u);
    // Nonsense values from damaged input convert without undefined behaviour.
    degrees_to_sa(1e300);
    // Casting a double that the integer type cannot hold, or a NaN, is undefined in C++, so such
    // values must be dealt with before the cast. The results are not compared.
    degrees_to_sa(-1e300);
    degrees_to_sa(std::numeric_limits<double>::quiet_NaN());
}

// A row holds the label, the three flags passed to split_sa_label and the fields expected
// afterwards. with_symbol decides what the third field means: "abc;xyz;150;0" gives symbol 150 and
// display 0 with it, while "abc;xyz;2" without it gives display 2 and leaves the symbol alone.
struct LabelCase {
    const char* text;
    bool route_name, with_symbol, display_default;
    const char* ident;
    const char* comment;
    int symbol, display;
    const char* route;
};

// Ident and comment are trimmed and upper-cased, the route name just trimmed. An ident holds 15
// characters and the excess moves in front of the comment: twenty letters plus "old mill" become
// ABCDEFGHIJKLMNO and "PQRST OLD MILL". A comment is cut at 39 characters. With one field the
// display stays at 9; once a second field exists it falls back to 1. The route name is touched
// when route_name is set, and is then cleared if the label has none.
TEST_F(SaReaderTest, SplitLabel) {
    // symbol 7 and display 9 before each split show which fields it leaves alone.
    const LabelCase cases[] = {
        {"", false, true, false, "", "", 7, 9, "old"},
        {"abc", false, true, false, "ABC", "", 7, 9, "old"},
        {";xyz", false, true, false, "", "XYZ", 18, 1, "old"},
        {"abc;xyz", false, true, false, "ABC", "XYZ", 18, 1, "old"},
        {"abc;xyz;", false, false, true, "ABC", "XYZ", 7, 1, "old"},
        {"abc;xyz;150;0", false, true, false, "ABC", "XYZ", 150, 0, "old"},
        {"abc;xyz;150", false, true, false, "ABC", "XYZ", 150, 1, "old"},
        {"abc;xyz;2", false, false, true, "ABC", "XYZ", 7, 2, "old"},
        {"abc;;1;river road ", true, false, true, "ABC", "", 7, 1, "river road"},
        {"abc;;1", true, false, true, "ABC", "", 7, 1, ""},
        {"abc", true, false, true, "ABC", "", 7, 9, ""},
        {"abcdefghijklmnopqrst;old mill", false, false, true, "ABCDEFGHIJKLMNO", "PQRST OLD MILL", 7, 1, "old"},
        {"  a b  ;  c  ", false, false, true, "A B", "C", 7, 1, "old"},
        {"x;0123456789012345678901234567890123456789xyz", false, false, true, "X",
         "012345678901234567890123456789012345678", 7, 1, "old"},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The split leaves some fields as they are, so without this a row would be compared
        // against leftovers of the row before it.
        current.symbol = 7;
        current.display = 9;
        current.route_name = "old";
        split_sa_label(current, c.text, c.route_name, c.with_symbol, c.display_default);
        EXPECT_EQ(current.ident, c.ident);
        EXPECT_EQ(current.comment, c.comment);
        EXPECT_EQ(current.symbol, c.symbol);
        EXPECT_EQ(current.display, c.display);
        EXPECT_EQ(current.route_name, c.route);
    }
}

TEST_F(SaReaderTest, HeaderIsKeptForTheWriter) {
    Bytes b;
    // No items are announced, so the reader is done after the header. The last argument fills the
    // 134-byte display block; checking bytes 0 and 133 reveals a block copied short or shifted.
    b.header(0, 0x0102, 0xAB);
    EXPECT_EQ(read(b.data), "");
    const SaHeaderTemplate& h = street_atlas.header;
    EXPECT_EQ(h.version, 0x0102);
    EXPECT_EQ(h.creator, "someone");
    EXPECT_EQ(h.centre_lat, sa_test::word(45));
    EXPECT_EQ(h.magnitude, 7);
    EXPECT_EQ(h.display[0], 0xAB);
    EXPECT_EQ(h.display[133], 0xAB);
    EXPECT_EQ(h.block[18], 0);
}

TEST_F(SaReaderTest, WrongVersionOrShortHeaderReadsNothing) {
    const SaHeaderTemplate before = street_atlas.header;
    Bytes wrong;
    // A complete symbol follows the rejected header, so the waypoint count of 0 at the end shows
    // that the items were not reached.
    wrong.header(1, 0x0200).symbol(1, 2, "ABC");
    EXPECT_EQ(read(wrong.data), "File map.sa4 is not a valid DeLorme .SA file\n");
    Bytes good;
    good.header(0, 0x0100, 0xAB);
    // Tries each proper prefix of a valid header. The fill 0xAB would show up in the template if a
    // header were taken over before it had been read to its end.
    for (std::size_t n = 0; n < good.data.size(); ++n) {
        const std::string err = read(good.data.substr(0, n));
        EXPECT_NE(err.find("map.sa4"), std::string::npos) << n;
    }
    // Neither kind of bad header changes the template.
    EXPECT_EQ(street_atlas.header.display, before.display);
    EXPECT_EQ(stores.waypoint_count(), 0);
}

TEST_F(SaReaderTest, SymbolsBecomeWaypointsWithTheirAttributes) {
    Bytes b;
    b.header(2).symbol(40.5, -105.25, "abc;xyz;1").symbol(-33.5, 151.25, "plain", 0x0146);
    EXPECT_EQ(read(b.data), "");
    ASSERT_EQ(stores.waypoint_count(), 2);
    waypoint(1);
    EXPECT_EQ(current.ident, "ABC");
    EXPECT_EQ(current.comment, "XYZ");
    // One word step is 1/8388607 degree, about 1.2e-7, so a coordinate comes back close to its
    // input rather than equal to it.
    EXPECT_NEAR(current.latitude, 40.5, 1e-6);
    EXPECT_NEAR(current.longitude, -105.25, 1e-6);
    EXPECT_EQ(current.sa_object, 46);
    EXPECT_EQ(current.symbol, 18);  // Street Atlas object 46 is Garmin's waypoint dot
    EXPECT_EQ(current.object_size, 1);
    EXPECT_EQ(current.text_alignment, 5);
    EXPECT_EQ(current.display, 1);
    waypoint(2);
    EXPECT_EQ(current.ident, "PLAIN");
    EXPECT_EQ(current.sa_object, 0x46);  // only the low byte of the object code counts
    EXPECT_EQ(current.display, 3);       // a label without fields keeps the symbol default
    EXPECT_EQ(current.lat_hemisphere, 'S');
}

// The prefix gives route and point number. The route number selects the route, but the point goes
// into the next slot: (07:02) lands in slot 1 of route 7. A route name is taken from the point
// numbered 01, so those on 03:02 and 07:02 are dropped.
TEST_F(SaReaderTest, RoutePointLabels) {
    Bytes b;
    b.header(4)
        .symbol(1, 1, "(03:01)FORD;;1;RIVER ROAD")
        .symbol(2, 2, "(03:02)MILL;OLD MILL;1;IGNORED")
        .symbol(3, 3, "(07:02)LATE;;1;NOT A NAME")
        .symbol(4, 4, "(ab:cd)ODD");
    EXPECT_EQ(read(b.data), "");
    route_point(3, 1);
    EXPECT_EQ(current.ident, "FORD");
    EXPECT_EQ(current.route_name, "RIVER ROAD");
    route_point(3, 2);
    EXPECT_EQ(current.ident, "MILL");
    EXPECT_EQ(current.comment, "OLD MILL");
    EXPECT_EQ(current.display, 1);
    // A route whose first point is missing starts at slot 1 without a name.
    route_point(7, 1);
    EXPECT_EQ(current.ident, "LATE");
    EXPECT_EQ(current.route_name, "");
    // Every route point is a waypoint too; a malformed prefix is a plain label.
    ASSERT_EQ(stores.waypoint_count(), 4);
    waypoint(2);
    EXPECT_EQ(current.ident, "MILL");
    // The label before this one had the route name RIVER ROAD. It must not be carried into the
    // waypoint record of the second point.
    EXPECT_EQ(stores.waypoint(2).find("RIVER"), std::string::npos);
    waypoint(4);
    EXPECT_EQ(current.ident, "(AB:CD)ODD");
}

TEST_F(SaReaderTest, IconLabelsMakeIcons) {
    Bytes b;
    // The ident is compared without regard to case and as a whole: "Icon" and "ICON;;1" make
    // icons, "icons" stays a waypoint.
    b.header(3).symbol(1, 2, "Icon").symbol(3, 4, "ICON;;1").symbol(5, 6, "icons");
    EXPECT_EQ(read(b.data), "");
    ASSERT_EQ(stores.icon_count(), 2);
    // Icons are numbered from 20001 in reading order.
    EXPECT_EQ(stores.icon(1).substr(0, 13), "I;20001;ICON;");
    EXPECT_EQ(stores.icon(2).substr(0, 13), "I;20002;ICON;");
    decode_icon(current, stores, 2, false);
    EXPECT_NEAR(current.latitude, 3, 1e-6);
    EXPECT_EQ(current.symbol, 18);
    EXPECT_EQ(stores.waypoint_count(), 1);
}

TEST_F(SaReaderTest, TextsAndNotes) {
    Bytes b;
    // Map text labels carry a symbol field, so 150 is the symbol and 0 the display. In a note, CR
    // and LF each become a hyphen, which turns "\r\n" into two, and the semicolon still parts
    // ident from comment.
    b.header(2).map_text(1, 2, "abc;xyz;150;0").note(3, 4, "first\r\nsecond;line\nbreak");
    EXPECT_EQ(read(b.data), "");
    ASSERT_EQ(stores.waypoint_count(), 2);
    waypoint(1);
    EXPECT_EQ(current.ident, "ABC");
    EXPECT_EQ(current.symbol, 150);
    EXPECT_EQ(current.display, 0);
    EXPECT_EQ(stores.waypoint(2).substr(0, 29), "W;0;FIRST--SECOND;LINE-BREAK;");
}

TEST_F(SaReaderTest, LinesAndAreasBecomeTrackSegments) {
    Bytes b;
    // The numbers after the points are colour, width and style; an area has colour and width. Five
    // and two points make seven track records, each item opening with an N and going on with T.
    b.header(2)
        .line({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 3, 2, 1)
        .area({{6, 6}, {7, 7}}, 4, 3);
    EXPECT_EQ(read(b.data), "");
    ASSERT_EQ(stores.track_count, 7);
    const char* letters = "NTTTTNT";
    for (int i = 0; i < 7; ++i) EXPECT_EQ(stores.tracks[i][0], letters[i]) << i;
    EXPECT_EQ(stores.tracks[0].substr(0, 5), "N;0;;");
    // Track points are decoded by numbers from 1: number 3 is tracks[2], the point at 3, 3.
    decode_track_point(current, stores, 3, false);
    EXPECT_NEAR(current.latitude, 3, 1e-6);
    EXPECT_EQ(current.track_line_color, 3);
    EXPECT_EQ(current.track_line_style, 1);
    decode_track_point(current, stores, 7, false);
    EXPECT_EQ(current.track_line_color, 4);
    EXPECT_EQ(current.track_line_width, 3);
    EXPECT_EQ(current.track_line_style, 1);  // areas have no style of their own
}

TEST_F(SaReaderTest, ItemsBeyondTheGlobeAreSkippedAndCounted) {
    // Words of a damaged file can stand for up to 256 degrees.
    Bytes b;
    // Three positions are out of range: latitude 95, longitude 200 in the first line point, and
    // longitude -190. The item count still covers all four items, since a skipped item has to be
    // read through to reach the next.
    b.header(4)
        .map_text(95, 2, "far;north;18;1")
        .symbol(1, 2, "near;;18;1")
        .line({{1, 200}, {2, 2}, {3, 3}}, 3, 2, 1)
        .map_text(1, -190, "far;west;18;1");
    // Counting must begin before the reading. Skipped positions are not reported one by one, so
    // read() returns nothing and the total appears when the report ends, under a second capture.
    begin_skip_report();
    EXPECT_EQ(read(b.data), "");
    testing::internal::CaptureStderr();
    end_skip_report();  // the summary of the input, as the dispatch ends it
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "File : 3 records without a valid position skipped\n");
    ASSERT_EQ(stores.waypoint_count(), 1);
    waypoint(1);
    EXPECT_EQ(current.ident, "NEAR");
    // The segment start of a skipped first point passes to the next one.
    ASSERT_EQ(stores.track_count, 2);
    EXPECT_EQ(stores.tracks[0][0], 'N');
    EXPECT_EQ(stores.tracks[1][0], 'T');
}

TEST_F(SaReaderTest, CirclesBecomeProximityWaypoints) {
    // The reader's sphere: 3438.1749460043193 nautical miles of 1855.322236 m
    // to the radian.
    const double metres_per_degree = 3438.1749460043193 * 1855.322236 * 0.017453292519943295;
    // metres_per_degree comes to about 111,333, so the rim point lies 0.00898 degree north of the
    // centre. The radius is recovered as the distance from centre to rim. One word step is about
    // 0.013 metre, which the tolerance of 0.05 covers.
    const double north = 1000.0 / metres_per_degree;
    Bytes b;
    b.header(2).circle(40, -105, 40 + north, -105).circle(0, 0, 0, 1);
    EXPECT_EQ(read(b.data), "");
    ASSERT_EQ(stores.proximity_count(), 2);
    decode_record(current, stores, 1, DecodeKind::proximity, DecodeShift::none);
    EXPECT_EQ(current.ident, "PROX01");
    EXPECT_NEAR(current.proximity_distance, 1000, 0.05);  // the words hold 1/8388607 degree
    EXPECT_EQ(current.prox_line_color, 2);
    EXPECT_EQ(current.prox_fill_color, 4);
    EXPECT_EQ(current.prox_line_style, 1);
    decode_record(current, stores, 2, DecodeKind::proximity, DecodeShift::none);
    EXPECT_EQ(current.ident, "PROX02");
    EXPECT_NEAR(current.proximity_distance, metres_per_degree, 0.05);  // one degree of longitude on the equator
}

TEST_F(SaReaderTest, UnknownItemEndsTheFile) {
    Bytes b;
    // Item code 5 is unknown. The reader names it, dumps the bytes behind it and stops, so NEVER
    // is not stored although the header counts three items.
    b.header(3).symbol(1, 1, "FIRST").u16(5).raw("\x01\x02\x03").symbol(2, 2, "NEVER");
    const std::string err = read(b.data, SaKind::sa5);
    EXPECT_EQ(err.substr(0, 28), "Found a new SA Item: 0x0005\n");
    EXPECT_EQ(err.substr(28, 12), "01  02  03  ");
    EXPECT_EQ(stores.waypoint_count(), 1);
}

// The section holds a 44-byte header, the start record, the end record, the number of via points
// and then the vias. The store keeps travel order instead: start in slot 1, vias in 2 to 5, end in
// 6.
TEST_F(SaReaderTest, RouteSection) {
    for (SaKind kind : {SaKind::sa4, SaKind::sa6}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // SetUp runs once per test, so the second kind would otherwise add its points to those of
        // the first.
        reset_run_for_test();
        const bool sa6 = kind == SaKind::sa6;
        Bytes b;
        b.header(0).zeros(44);
        // The first text of the start record is the route name, which leaves START as the ident of
        // slot 1. The end record's text is split into ident and comment and keeps its case.
        b.point_record(40, -105, sa6).long_text("  Trip ").long_text("");
        b.point_record(41, -104, sa6).long_text("Camp;the end").long_text("skipped");
        b.u32(4);
        // "No Name", an empty text and a numbered name all get a numbered ident: "s00001;kept" is
        // the third and becomes S00003, yet keeps its comment. The x behind "No Name" gives way to
        // a blank. A real name is upper-cased and its third field ignored.
        b.point_record(40.2, -104.8, sa6, 11).long_text("No Name;x").long_text("");
        b.point_record(40.4, -104.6, sa6, 12).long_text("").long_text("more");
        b.point_record(40.6, -104.4, sa6, 13).long_text("s00001;kept").long_text("");
        b.point_record(40.8, -104.2, sa6, 14).long_text("Spring;named;ignored").long_text("");
        EXPECT_EQ(read(b.data, kind), "");
        const char* idents[] = {"START", "S00001", "S00002", "S00003", "SPRING", "Camp"};
        const char* comments[] = {"", " ", " ", "KEPT", "NAMED", "the end"};
        for (int i = 1; i <= 6; ++i) {
            route_point(0, i);
            EXPECT_EQ(current.ident, idents[i - 1]) << i;
            EXPECT_EQ(current.comment, comments[i - 1]) << i;
            if (sa6 && i >= 2 && i <= 5) {
                // The vias were written with 11 to 14 and sit in slots 2 to 5, hence 9 + i.
                EXPECT_EQ(current.sa6_value, 9 + i);
            }
        }
        route_point(0, 1);
        EXPECT_EQ(current.route_name, "Trip");
        EXPECT_NEAR(current.latitude, 40, 1e-6);
        EXPECT_NEAR(current.longitude, -105, 1e-6);
        route_point(0, 6);
        EXPECT_NEAR(current.latitude, 41, 1e-6);
        EXPECT_EQ(stores.waypoint_count(), 6);
    }
}

// A section of zeros and a file that ends after its items are both valid: no message, and slot 1
// of route 0 stays empty.
TEST_F(SaReaderTest, EmptyOrMissingRouteSection) {
    Bytes empty;
    empty.header(0).zeros(44 + 88);
    EXPECT_EQ(read(empty.data, SaKind::sa5), "");
    Bytes none;
    none.header(0);
    EXPECT_EQ(read(none.data, SaKind::sa4), "");
    EXPECT_TRUE(stores.routes.point(0, 1).empty());
}

TEST_F(SaReaderTest, CountsAndLengthsThatRunPastTheEnd) {
    // A null message means that stderr must stay empty. The two counts say what is kept although
    // the file is damaged.
    struct Case {
        const char* what;
        std::string data;
        const char* message;
        long waypoints, tracks;
    };
    Bytes one;
    one.header(0).symbol(1, 1, "ONE");
    // Cuts one symbol item off the end: 2 bytes of item code, 26 fixed bytes with the label length
    // last, and the 3 letters. Counting from the end makes this independent of the header's
    // length.
    const std::string first = one.data.substr(one.data.size() - 2 - 26 - 3);
    // Puts raw items behind a header whose count need not match them.
    auto file = [&](uint16_t count, const std::string& items) {
        Bytes b;
        b.header(count);
        return b.data + items;
    };
    Bytes long_line;
    long_line.line({{1, 1}, {2, 2}});
    std::string cut_line = long_line.data;
    // The point count of a line follows 2 bytes of code, 13 common bytes and 6 bytes for colour,
    // width and style. It is a 16-bit number with the low byte first.
    cut_line[2 + 13 + 6] = 9;  // 9 points announced, 2 there
    Bytes negative;
    negative.line({});
    negative.data[2 + 13 + 6] = '\xFF';
    negative.data[2 + 13 + 7] = '\xFF';  // -1 points: an empty line
    std::string long_label = first;
    // Offset 2 + 25 is the last of the fixed bytes, the label length.
    long_label[2 + 25] = '\x40';  // a label of 64 bytes, 3 there
    // What was complete before the end survives: the cut line still yields its 2 points. The last
    // row stops right after a name length of 16 (0x10), with no name behind it.
    const Case cases[] = {
        {"more items counted than there are", file(3, first + first), "ends inside item 3 of 3", 2, 0},
        {"point count past the end", file(2, first + cut_line), "ends inside item 2 of 2", 1, 2},
        {"negative point count", file(2, negative.data + first), nullptr, 1, 0},
        {"label length past the end", file(1, long_label), "ends inside item 1 of 1", 0, 0},
        {"name length past the end", file(1, first.substr(0, 14) + "\x10"), "ends inside item 1 of 1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_run_for_test();
        const std::string err = read(c.data, SaKind::sa3);
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        EXPECT_EQ(stores.waypoint_count(), c.waypoints);
        EXPECT_EQ(stores.track_count, c.tracks);
    }
}

// Lengthens the file byte by byte. No longer prefix may store less than a shorter one, and a cut
// inside an item or record must give a message.
TEST_F(SaReaderTest, EveryCutOfAFileKeepsWhatCameBefore) {
    Bytes b;
    b.header(6)
        .symbol(1, 1, "(01:01)A;;1;R")
        .symbol(1.5, 1.5, "Icon")
        .map_text(2, 2, "T;C;18;1")
        .note(3, 3, "N")
        .line({{4, 4}, {5, 5}})
        .circle(6, 6, 6.01, 6);
    const std::size_t items_end = b.data.size();
    b.zeros(44);
    b.point_record(7, 7, true).long_text("R").long_text("S");
    b.point_record(8, 8, true).long_text("E").long_text("");
    b.u32(1).point_record(9, 9, true, 5).long_text("V").long_text("");
    // 185 fixed bytes plus the 7 letters of the creator "someone". Shorter cuts fail in the header
    // and are covered by WrongVersionOrShortHeaderReadsNothing.
    const std::size_t header = 185 + 7;
    long previous = 0;
    for (std::size_t n = header; n <= b.data.size(); ++n) {
        reset_run_for_test();
        const std::string err = read(b.data.substr(0, n), SaKind::sa6);
        const long stored = stores.waypoint_count() + stores.icon_count() + static_cast<long>(stores.track_count) +
                            stores.proximity_count();
        EXPECT_GE(stored, previous) << n;
        previous = stored;
        // A file may end after its items or after the section header; any
        // other cut is reported.
        const bool silent_end = n == items_end || n == items_end + 44 || n == b.data.size();
        EXPECT_EQ(err.empty(), silent_end) << n << ": " << err;
    }
    // Relies on the store left by the last pass, which read the whole file.
    EXPECT_EQ(stores.waypoint_count(), 3 + 3);  // A, T, N and the three route-section points
    // The via follows both ends in the file but is stored between them, in slot 2.
    route_point(0, 2);
    EXPECT_EQ(current.ident, "V");
}

}  // namespace
}  // namespace tesk
