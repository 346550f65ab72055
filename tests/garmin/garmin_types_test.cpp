/*
 * Checks the codecs for Garmin waypoints, route headers and links, track points and track headers
 * against records built byte by byte. The decoding tests hand a built packet to a decoder and
 * inspect the record it filled, mostly the global current; the encoding tests go from a preset
 * record to the bytes expected on the wire, and the last tests join both directions into round
 * trips. What a decode leaves in current stays there, so loops put known values back before the
 * next case. The fixture must reset that state and pin the clock before a test body runs.
 */
#include "garmin/garmin_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "garmin/garmin_bytes.h"
#include "store/record.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using garmin_test::Bytes;
using garmin_test::kLat45;
using garmin_test::kLonMinus90;

constexpr const char* kNowText = "Sat Jan 01 12:00:00 2000";  // TESK_NOW below
// Garmin times count from a later epoch than Unix times. The pinned present 946728000 less
// 315662400 is 631065600, the distance between the two epochs, so the first number is the pinned
// present and taking off 86400 gives the same hour one day earlier. That lets a test tell a
// record's own time from the download time.
constexpr uint32_t kSomeTime = 315662400 - 86400;          // Fri Dec 31 12:00:00 1999

// Google Test builds a new fixture object for each test, so spw_counter restarts by itself, but
// the current record is global and would leak from one test into the next without the reset in
// SetUp.
class GarminTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        // Pins the present time, so the date text that a decoder stamps on a record without a time
        // of its own can be compared with kNowText.
        setenv("TESK_NOW", "946728000", 1);
    }
    void TearDown() override { unsetenv("TESK_NOW"); }

    // Decodes into the global record, which is passed twice: as the first argument and as the
    // target. The context borrows the fixture's counter, so several calls within one test go on
    // numbering where the last one stopped. The view only points into b, which must outlive the
    // call; a temporary argument does, as it lives to the end of the full expression.
    LayoutResult decode(int type, const Bytes& b) {
        WaypointDecodeContext context;
        context.spw_counter = &spw_counter;
        return decode_waypoint_layout(current, type, PacketView(b.data.data(), b.size()), context, current);
    }
    uint16_t spw_counter = 0;
};

// The 58 bytes the D100 family shares, as a receiver fills them.
Bytes d100_common(const std::string& ident = "AB", const std::string& comment = "A COMMENT") {
    // The widths add up to the 58 bytes: 6 for the ident, 8 for the position, 4 zeros and 40 for
    // the comment. The position thus starts at 6, the comment at 18, and whatever a test appends
    // begins at 58.
    Bytes b;
    return b.padded(ident, 6).position(kLat45, kLonMinus90).zeros(4).padded(comment, 40);
}

// Reads the global record, so it speaks for the latest decode into current and is of no use after
// a decode into another target.
void expect_position_45_minus_90() {
    EXPECT_DOUBLE_EQ(current.latitude, 45.0);
    EXPECT_DOUBLE_EQ(current.longitude, -90.0);
    EXPECT_EQ(current.lat_hemisphere, 'N');
    EXPECT_EQ(current.lon_hemisphere, 'W');
}

// A semicircle is 180 / 2^31 degrees, so 45 degrees are 2^29 units. Converting a double that is
// out of range, or not a number, to an integer is undefined in C++, so these inputs need handling
// before the cast: too large a value is held at the end of the range and NaN gives 0.
TEST_F(GarminTypesTest, SemicirclesAndTheirRange) {
    EXPECT_DOUBLE_EQ(semicircles_to_degrees(kLat45), 45.0);
    EXPECT_EQ(degrees_to_semicircles(45.0), kLat45);
    EXPECT_EQ(degrees_to_semicircles(-90.0), kLonMinus90);
    EXPECT_EQ(degrees_to_semicircles(12.5), 149130808);   // 149130808.89 truncated toward zero
    EXPECT_EQ(degrees_to_semicircles(-12.5), -149130808);
    EXPECT_EQ(degrees_to_semicircles(180.0), 2147483647);  // 2^31 does not fit: held at the end
    // Written as a subtraction because 2147483648 does not fit an int; the literal with a minus
    // sign in front would have a wider type.
    EXPECT_EQ(degrees_to_semicircles(-180.0), -2147483647 - 1);
    EXPECT_EQ(degrees_to_semicircles(1e300), 2147483647);
    EXPECT_EQ(degrees_to_semicircles(std::nan("")), 0);
}

TEST_F(GarminTypesTest, D100FamilyDecoding) {
    struct Case {
        int type;
        Bytes extra;       // after the common part
        int symbol;        // expected (18: the default stays)
        int display;
        float distance;    // expected proximity_distance (-1: not set)
        int color;         // expected colour (-1: not set)
    };
    // Each row's extra bytes start at offset 58. Types 103, 107 and 403 share a display code of
    // their own, where 0, 1 and 2 become 3, 1 and 5 in the record, while 104 carries the record's
    // value unchanged. The colours of 107 are mapped too: 1 stays 1, 2 becomes 3 and 3 becomes 2.
    const Case cases[] = {
        {100, Bytes{}, 18, 1, -1, -1},
        {101, Bytes{}.f32(12.5f).u8(7), 7, 1, 12.5f, -1},
        {102, Bytes{}.f32(2.0f).u16(8196), 8196, 1, 2.0f, -1},
        {103, Bytes{}.u8(7).u8(2), 7, 5, -1, -1},   // display 2: symbol and comment
        {103, Bytes{}.u8(7).u8(0), 7, 3, -1, -1},   // display 0: symbol and name
        {103, Bytes{}.u8(7).u8(1), 7, 1, -1, -1},
        {104, Bytes{}.f32(3.0f).u16(16384).u8(3), 16384, 3, 3.0f, -1},
        {107, Bytes{}.u8(9).u8(2).f32(4.0f).u8(2), 9, 5, 4.0f, 3},  // colour 2 (green) is 3 inside
        {107, Bytes{}.u8(9).u8(1).f32(4.0f).u8(3), 9, 1, 4.0f, 2},
        {107, Bytes{}.u8(9).u8(1).f32(4.0f).u8(1), 9, 1, 4.0f, 1},
        {400, Bytes{}.f32(99.0f), 18, 1, -1, -1},   // the distance is the proximity handler's
        {403, Bytes{}.u8(5).u8(2).f32(99.0f), 5, 5, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The record survives from one case to the next, so the defaults go back in first. A field
        // that the layout lacks must still show them afterwards: symbol 18, display 1, distance -1
        // and colour 0xFF.
        current.symbol = 18;
        current.display = 1;
        current.proximity_distance = -1;
        current.color = 0xFF;
        // The comment starts with two blanks and is padded at its end, so the expected text shows
        // that blanks are trimmed on both sides.
        Bytes b = d100_common("AB", "  A COMMENT");
        b.append(c.extra);
        ASSERT_EQ(decode(c.type, b).status, LayoutStatus::ok);
        EXPECT_EQ(current.ident, "AB");  // AB and four blanks
        EXPECT_EQ(current.comment, "A COMMENT");
        expect_position_45_minus_90();
        EXPECT_EQ(current.date_text, kNowText);
        EXPECT_EQ(current.symbol, c.symbol);
        EXPECT_EQ(current.display, c.display);
        EXPECT_FLOAT_EQ(current.proximity_distance, c.distance);
        EXPECT_EQ(current.color, c.color < 0 ? 0xFF : c.color);
    }
}

TEST_F(GarminTypesTest, D151ToD155PlaceFields) {
    for (int type : {151, 152, 154, 155}) {
        SCOPED_TRACE(type);
        // Types 151 and 152 carry neither symbol nor display, so the values set here must come
        // through their decode unchanged.
        current.symbol = 18;
        current.display = 1;
        Bytes b = d100_common();
        // The place fields follow the common part: distance at 58, facility at 62, city at 92,
        // state at 116 and altitude at 118. The altitude is a signed 16-bit number: -12 goes in as
        // 65524 and would come back as that if the decoder read it unsigned.
        b.f32(50.0f).padded("AIRFIELD", 30).padded("OLATHE", 24).raw("KS").u16(static_cast<uint16_t>(-12));
        b.raw("US").u8(0).u8(3);
        // The longer types only add to the end: 124 bytes for 151 and 152, 126 with the symbol of
        // 154, and 127 with the display byte of 155.
        if (type >= 154) b.u16(16384);
        if (type == 155) b.u8(5);
        const LayoutResult r = decode(type, b);
        ASSERT_EQ(r.status, LayoutStatus::ok);
        ASSERT_TRUE(r.altitude.has_value());
        EXPECT_FLOAT_EQ(*r.altitude, -12.0f);
        EXPECT_FLOAT_EQ(current.proximity_distance, 50.0f);
        EXPECT_EQ(current.facility, "AIRFIELD");
        EXPECT_EQ(current.city, "OLATHE");
        EXPECT_EQ(current.state, "KS");
        EXPECT_EQ(current.country_code, "US");
        EXPECT_EQ(current.waypoint_class, 3);
        EXPECT_EQ(current.symbol, type >= 154 ? 16384 : 18);
        EXPECT_EQ(current.display, type == 155 ? 5 : 1);
    }
}

TEST_F(GarminTypesTest, RoutePointsAreNamedSpwInDownloadOrder) {
    Bytes d105;
    d105.position(kLat45, kLonMinus90).u16(8).text("A NAME LONGER THAN FORTY CHARACTERS, TO SEE IT CUT");
    ASSERT_EQ(decode(105, d105).status, LayoutStatus::ok);
    EXPECT_EQ(current.ident, "SPW001");
    EXPECT_EQ(current.spw_ident, "A NAME LONGER THAN FORTY CHARACTERS, TO SEE IT CUT");
    // The cut falls right after the 40th character, which is a blank, and that blank is kept: the
    // text is not trimmed again after the cut. The whole name stays in spw_ident.
    EXPECT_EQ(current.comment, "A NAME LONGER THAN FORTY CHARACTERS, TO ");
    EXPECT_EQ(current.spw_flag, 1);
    EXPECT_EQ(current.symbol, 8);
    EXPECT_EQ(current.date_text, kNowText);
    expect_position_45_minus_90();

    Bytes d106;
    d106.u8(2);
    // Thirteen subclass bytes numbered from 1, so index 0 must hold 1 and index 12 must hold 13; a
    // shift by one byte would show at either end.
    for (uint8_t i = 1; i <= 13; ++i) d106.u8(i);
    d106.position(kLat45, kLonMinus90).u16(10).text("HOME").text("ROAD;1");
    // The second decode in this test uses the same counter, which is why the name is SPW002
    // although the layout has changed from 105 to 106.
    ASSERT_EQ(decode(106, d106).status, LayoutStatus::ok);
    EXPECT_EQ(current.ident, "SPW002");
    EXPECT_EQ(current.spw_ident, "HOME");
    EXPECT_EQ(current.spw_link, "ROAD:1");  // a ';' would split the stored record
    EXPECT_EQ(current.waypoint_class, 2);
    EXPECT_EQ(current.subclass[0], 1);
    EXPECT_EQ(current.subclass[12], 13);
    EXPECT_EQ(spw_counter, 2);
}

// D108 to D110 share class, symbol, subclass, position and the floats.
Bytes d108_fixed(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth, float altitude) {
    // The part before the texts is 48 bytes: four single bytes, the symbol at 4, eighteen subclass
    // bytes from 6, the position at 24, three floats at 32, 36 and 40, and four characters at 44.
    // The first four bytes are left to the caller because their meaning differs by type: D108
    // starts with the class, while D109 and D110 put a type byte before it.
    Bytes b;
    b.u8(first).u8(second).u8(third).u8(fourth).u16(8197);
    for (uint8_t i = 1; i <= 18; ++i) b.u8(i);
    return b.position(kLat45, kLonMinus90).f32(altitude).f32(1.0e25f).f32(1.0e25f).raw("KSUS");
}

Bytes six_texts() {
    // The order on the wire is ident, comment, facility, city, address, cross road. All six
    // differ, so a decoder that is off by one text puts a wrong value into the ident, comment or
    // city that the test compares.
    Bytes b;
    return b.text("CAMP").text("BY THE LAKE").text("A FACILITY").text("OLATHE").text("1 MAIN ST").text("2ND AVE");
}

TEST_F(GarminTypesTest, D108ToD110) {
    // A marker: the packet brings a facility of its own, and only a decoder that skips it leaves
    // this text in place. The display preset works the same way, since the packet's code 2 would
    // turn into 5 if it were read.
    current.facility = "KEPT";
    current.display = 1;
    Bytes d108 = d108_fixed(4, 0xFF, 2, 0x60, 312.5f);
    d108.append(six_texts());
    LayoutResult r = decode(108, d108);
    ASSERT_EQ(r.status, LayoutStatus::ok);
    EXPECT_EQ(current.waypoint_class, 4);
    EXPECT_EQ(current.symbol, 8197);
    EXPECT_EQ(current.subclass[0], 1);
    EXPECT_EQ(current.subclass[12], 13);
    expect_position_45_minus_90();
    EXPECT_EQ(current.ident, "CAMP");
    EXPECT_EQ(current.comment, "BY THE LAKE");
    EXPECT_EQ(current.city, "OLATHE");
    EXPECT_EQ(current.facility, "KEPT");  // facility, address and cross road are not kept
    EXPECT_EQ(current.address, "");
    EXPECT_EQ(current.cross_road, "");
    EXPECT_EQ(current.display, 1);  // D108 display is not read
    EXPECT_EQ(current.date_text, kNowText);
    ASSERT_TRUE(r.altitude.has_value());
    EXPECT_FLOAT_EQ(*r.altitude, 312.5f);
    EXPECT_FALSE(r.depth.has_value());  // 1.0e25: not known
    EXPECT_FALSE(r.unterminated_text);

    // D109: type byte, then class; display in bits 5-6 of the colour byte.
    Bytes d109 = d108_fixed(0x01, 3, 0x1F | (2 << 5), 0x70, 1.0e25f);
    // D109 has four more bytes between the fixed part and the texts, which therefore start at 52.
    // Reading them from 48 as in D108 would put 0xFF bytes in front of the ident.
    d109.u32(0xFFFFFFFF);
    d109.append(six_texts());
    r = decode(109, d109);
    ASSERT_EQ(r.status, LayoutStatus::ok);
    EXPECT_EQ(current.waypoint_class, 3);
    // The byte is 0x1F | 0x40 = 0x5F; bits 5 and 6 hold 2, which becomes 5 in the record. The five
    // low bits are set so that a decoder which forgets to mask or shift gets another number.
    EXPECT_EQ(current.display, 5);
    EXPECT_EQ(current.ident, "CAMP");
    EXPECT_FALSE(r.altitude.has_value());

    // D110 keeps its own time; without one it gets the download time.
    for (uint32_t time : {kSomeTime, 0xFFFFFFFFu}) {
        Bytes d110 = d108_fixed(0x01, 0, 0x1F, 0x80, 10.0f);
        // D110 puts four fields before its texts: four 0xFF bytes, the temperature, the time and a
        // 16-bit zero. That is 14 bytes, so the texts start at 62.
        d110.u32(0xFFFFFFFF).f32(21.5f).u32(time).u16(0);
        d110.append(six_texts());
        r = decode(110, d110);
        ASSERT_EQ(r.status, LayoutStatus::ok);
        // With only the low five bits set, the display bits are 0, which stands for 3 in the
        // record.
        EXPECT_EQ(current.display, 3);
        EXPECT_EQ(current.comment, "BY THE LAKE");
        EXPECT_EQ(current.date_text, time == kSomeTime ? "Fri Dec 31 12:00:00 1999" : kNowText);
        ASSERT_TRUE(r.temperature.has_value());
        EXPECT_FLOAT_EQ(*r.temperature, 21.5f);
    }
}

// A missing final NUL is not an error: the text ends where the record ends, the status stays ok,
// and unterminated_text tells the caller.
TEST_F(GarminTypesTest, TextsWithoutTheirNulEndAtTheRecord) {
    Bytes b = d108_fixed(0, 0xFF, 0, 0x60, 1.0e25f);
    b.text("ID").text("").text("").text("").text("").raw("NO NUL");
    LayoutResult r = decode(108, b);
    ASSERT_EQ(r.status, LayoutStatus::ok);
    EXPECT_TRUE(r.unterminated_text);
    EXPECT_EQ(current.ident, "ID");

    Bytes only_ident = d108_fixed(0, 0xFF, 0, 0x60, 1.0e25f);
    // The 13 characters take the place of the six NULs that the shortest valid record would have,
    // so the length check passes with 48 + 13 = 61 bytes. The ident then runs to the end of the
    // record and the texts after it come out empty.
    only_ident.raw("JUST AN IDENT");  // six NULs' worth of bytes, none of them NUL
    r = decode(108, only_ident);
    ASSERT_EQ(r.status, LayoutStatus::ok);
    EXPECT_TRUE(r.unterminated_text);
    EXPECT_EQ(current.ident, "JUST AN IDENT");
    EXPECT_EQ(current.comment, "");
}

TEST_F(GarminTypesTest, D150AndD450) {
    // The D150 order differs from the D100 family: ident, country code at 6, class at 8, position
    // at 9, altitude at 17, city at 19, state at 43, facility at 45 and comment at 75, in all 115
    // bytes.
    auto d150 = [] {
        Bytes b;
        return b.padded("LAKE", 6).raw("US").u8(1).position(kLat45, kLonMinus90).u16(300).padded("OLATHE", 24).raw("KS")
            .padded("AIRPORT", 30).padded("THE LAKE", 40);
    };
    // A date other than the pinned one, so that the check at the end proves the decoder replaced
    // it.
    current.date_text = "Mon Jan 01 00:00:00 2001";
    const LayoutResult r = decode(150, d150());
    ASSERT_EQ(r.status, LayoutStatus::ok);
    ASSERT_TRUE(r.altitude.has_value());
    EXPECT_FLOAT_EQ(*r.altitude, 300.0f);
    EXPECT_EQ(current.ident, "LAKE");
    EXPECT_EQ(current.comment, "THE LAKE");
    EXPECT_EQ(current.country_code, "US");
    EXPECT_EQ(current.waypoint_class, 1);
    // City and facility keep their padding here, 6 + 18 = 24 and 7 + 23 = 30 characters, while the
    // D151 to D155 decoder trims the same two fields. The ident and the comment are trimmed in
    // both.
    EXPECT_EQ(current.city, "OLATHE" + std::string(18, ' '));  // taken at its width
    EXPECT_EQ(current.state, "KS");
    EXPECT_EQ(current.facility, "AIRPORT" + std::string(23, ' '));
    expect_position_45_minus_90();
    EXPECT_EQ(current.date_text, kNowText);  // D150 carries no time: the download time

    // D450: a 16-bit index, the D150 fields, the distance at 117.
    reset_current_record();
    // The index pushes the D150 fields back by two bytes, so the distance stands at 2 + 115 = 117
    // and the record is 121 bytes long.
    Bytes d450;
    d450.u16(3);
    d450.append(d150()).f32(250.0f);
    ASSERT_EQ(decode(450, d450).status, LayoutStatus::ok);
    EXPECT_EQ(current.ident, "LAKE");
    EXPECT_EQ(current.comment, "THE LAKE");
    expect_position_45_minus_90();
    // The distance takes a second call: the waypoint decoder checks the record and fills the other
    // fields, and decode_proximity_distance reads only the distance from the same packet.
    ASSERT_EQ(decode_proximity_distance(450, PacketView(d450.data.data(), d450.size()), current).status, LayoutStatus::ok);
    EXPECT_FLOAT_EQ(current.proximity_distance, 250.0f);
}

TEST_F(GarminTypesTest, ProximityDistances) {
    struct Case {
        int type;
        std::size_t offset;  // of the distance; 0: carried by the waypoint part
    };
    for (const Case c : {Case{400, 58}, Case{403, 60}, Case{450, 117}, Case{101, 0}, Case{102, 0}, Case{152, 0}}) {
        SCOPED_TRACE(c.type);
        Bytes b;
        // Types with an offset get a record that ends right after the distance, which makes it the
        // shortest one the decoder may accept. For the others 64 zero bytes will do, since the
        // call must succeed without looking at them.
        b.zeros(c.offset ? c.offset : 64);
        if (c.offset) b.f32(75.0f);
        // For types whose distance came in with the waypoint part, the call must leave the field
        // alone; a decoder that read the zeros would turn this 1 into 0.
        current.proximity_distance = 1;
        ASSERT_EQ(decode_proximity_distance(c.type, PacketView(b.data.data(), b.size()), current).status, LayoutStatus::ok);
        EXPECT_FLOAT_EQ(current.proximity_distance, c.offset ? 75.0f : 1.0f);
        if (c.offset) {
            EXPECT_EQ(decode_proximity_distance(c.type, PacketView(b.data.data(), b.size() - 1), current).status,
                      LayoutStatus::too_short);
        }
    }
    Bytes b;
    b.zeros(130);
    // The record is long enough for every offset tried above, so the refusal can come only from
    // the type.
    EXPECT_EQ(decode_proximity_distance(108, PacketView(b.data.data(), b.size()), current).status, LayoutStatus::unknown_type);
}

TEST_F(GarminTypesTest, RouteHeadersAndLinks) {
    // Number and name are both inputs and outputs: they carry the last header's values into the
    // next call. The D202 case below depends on the D201 decode before it, whose 3 becomes 4, so
    // the order of these calls matters.
    int number = 4;
    std::string name;
    Bytes d200;
    d200.u8(7);
    ASSERT_EQ(decode_route_header(200, PacketView(d200.data.data(), d200.size()), number, name).status,
              LayoutStatus::ok);
    EXPECT_EQ(number, 7);
    // D200 holds just a number, so the decoder supplies the name itself.
    EXPECT_EQ(name, "None");

    Bytes d201;
    d201.u8(3).padded("TO THE LAKE", 20);
    ASSERT_EQ(decode_route_header(201, PacketView(d201.data.data(), d201.size()), number, name).status,
              LayoutStatus::ok);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(name, "TO THE LAKE");

    // D202 has no number: the next after the last header's.
    Bytes d202;
    d202.text("HOME\nAGAIN");
    ASSERT_EQ(decode_route_header(202, PacketView(d202.data.data(), d202.size()), number, name).status,
              LayoutStatus::ok);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(name, "HOMEAGAIN");  // line feeds removed

    // One byte less than the 1 + 20 that D201 needs. The call after it passes all 21 bytes with a
    // type the decoder does not know, so the two refusals have different causes.
    EXPECT_EQ(decode_route_header(201, PacketView(d201.data.data(), 20), number, name).status,
              LayoutStatus::too_short);
    EXPECT_EQ(decode_route_header(203, PacketView(d201.data.data(), 21), number, name).status,
              LayoutStatus::unknown_type);

    Bytes d210;
    // A 16-bit field, 18 more bytes and at least the NUL of the text make 21 bytes. With 20 there
    // is no room even for an empty text, so the record is too short.
    d210.u16(3).zeros(6).fill(12, 0xFF).text("");
    EXPECT_EQ(decode_route_link(210, PacketView(d210.data.data(), d210.size())).status, LayoutStatus::ok);
    EXPECT_EQ(decode_route_link(210, PacketView(d210.data.data(), 20)).status, LayoutStatus::too_short);
    Bytes unterminated;
    // Four letters after the first 20 bytes reach the minimum length, but no NUL follows them, so
    // the record is accepted and flagged.
    unterminated.u16(3).zeros(18).raw("LINK");
    EXPECT_TRUE(decode_route_link(210, PacketView(unterminated.data.data(), unterminated.size())).unterminated_text);
}

TEST_F(GarminTypesTest, TrackPointsAtTheirOwnOffsets) {
    struct Case {
        int type;
        Bytes bytes;
        bool new_segment;
        bool altitude_known;
    };
    // 0x3F80 0000 is 1.0f: a byte of the altitude that D300's offsets would take as a flag.
    const Case cases[] = {
        {300, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).u8(1), true, false},
        {300, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).u8(0), false, false},
        {301, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0f).f32(1.0e25f).u8(0), false, true},
        {301, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0e25f).f32(1.0e25f).u8(1), true, false},
        {302, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0f).f32(1.0e25f).f32(20.0f).u8(0), false,
         true},
        {302, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0f).f32(1.0e25f).f32(20.0f).u8(1), true,
         true},
    };
    // The flag for a new segment is the last byte of each layout: at 12 in D300, at 20 in D301
    // after two floats, and at 24 in D302 after three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Starts as the opposite of the expected value, so a decoder that never writes the flag
        // fails the case.
        bool new_segment = !c.new_segment;
        const LayoutResult r =
            decode_track_point_layout(current, c.type, PacketView(c.bytes.data.data(), c.bytes.size()), new_segment,
                                      current);
        ASSERT_EQ(r.status, LayoutStatus::ok);
        EXPECT_EQ(new_segment, c.new_segment);
        EXPECT_EQ(r.altitude.has_value(), c.altitude_known);
        EXPECT_EQ(current.date_text, "Fri Dec 31 12:00:00 1999");
        expect_position_45_minus_90();
        // Without its last byte a record lacks the segment flag and must be refused rather than
        // read past its end.
        EXPECT_EQ(decode_track_point_layout(current, c.type, PacketView(c.bytes.data.data(), c.bytes.size() - 1),
                                            new_segment, current)
                      .status,
                  LayoutStatus::too_short);
    }

    // Time 0 and the unknown time are stamped with the present time.
    for (uint32_t time : {0u, 0xFFFFFFFFu}) {
        Bytes b;
        b.position(kLat45, kLonMinus90).u32(time).u8(0);
        bool new_segment = false;
        ASSERT_EQ(decode_track_point_layout(current, 300, PacketView(b.data.data(), b.size()), new_segment,
                                            current).status,
                  LayoutStatus::ok);
        EXPECT_EQ(current.date_text, kNowText);
    }
}

TEST_F(GarminTypesTest, TrackHeaders) {
    std::string name;
    Bytes d310;
    d310.u8(1).u8(0xFF).text("ACTIVE LOG");
    ASSERT_EQ(decode_track_header(310, PacketView(d310.data.data(), d310.size()), name).status, LayoutStatus::ok);
    EXPECT_EQ(name, "ACTIVE LOG");
    ASSERT_EQ(decode_track_header(312, PacketView(d310.data.data(), d310.size()), name).status, LayoutStatus::ok);
    EXPECT_EQ(name, "ACTIVE LOG");
    Bytes d311;
    d311.u16(12);
    ASSERT_EQ(decode_track_header(311, PacketView(d311.data.data(), d311.size()), name).status, LayoutStatus::ok);
    // D311 has no text; its 16-bit index is turned into decimal digits to serve as the name.
    EXPECT_EQ(name, "12");
    // Two bytes hold the fields before the text but not its NUL, so the shortest D310 header is
    // three bytes long.
    EXPECT_EQ(decode_track_header(310, PacketView(d310.data.data(), 2), name).status, LayoutStatus::too_short);
    EXPECT_EQ(decode_track_header(311, PacketView(d311.data.data(), 1), name).status, LayoutStatus::too_short);
}

// Every layout: a record one byte short of its layout is refused and leaves
// the current record as it was.
TEST_F(GarminTypesTest, ShortRecordsAreRefusedUntouched) {
    for (int type : {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 150, 151, 152, 154, 155, 400, 403, 450}) {
        SCOPED_TRACE(type);
        // This is the smallest record the layout allows, and a refused decode must report the same
        // number in needed.
        const std::size_t size = waypoint_layout_size(type);
        ASSERT_GT(size, 0u);
        std::vector<uint8_t> bytes(size, 'Z');
        // Tries every length from an empty record up to one byte short. The markers are set again
        // on each pass, so a decoder that stores some fields before it checks the length is caught
        // at the length where it happens.
        for (std::size_t n = 0; n < size; ++n) {
            current.ident = "UNTOUCHED";
            current.latitude = 1;
            const LayoutResult r = decode(type, Bytes{}.raw(std::string(bytes.begin(), bytes.begin() + n)));
            ASSERT_EQ(r.status, LayoutStatus::too_short) << n;
            EXPECT_EQ(r.needed, size);
            EXPECT_EQ(current.ident, "UNTOUCHED");
            EXPECT_EQ(current.latitude, 1);
        }
    }
    // Two hundred bytes rule out a short record, so the type alone is the reason.
    EXPECT_EQ(decode(111, Bytes{}.zeros(200)).status, LayoutStatus::unknown_type);
}

// Arbitrary bytes of every length through every decoder: nothing read out of
// bounds (the sanitizer build checks), and every text the store would keep is
// free of field separators and control characters.
TEST_F(GarminTypesTest, RandomPacketsDecodeSafely) {
    // The seed is fixed and the sequence of std::mt19937 is laid down by the standard, so a
    // failing packet comes up again on the next run.
    std::mt19937 random(20261224);
    auto storable = [](const std::string& s) {
        // The characters are taken as unsigned: with a signed char, bytes from 128 up would be
        // negative, fall below 32 and be rejected, although this rule lets them pass.
        for (unsigned char c : s)
            if (c == ';' || c < 32 || c == 127) return false;
        return true;
    };
    const int waypoint_types[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 150, 151, 152, 154, 155,
                                  400, 403, 450};
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = random() % 256;
        // Heap copies of exactly the size, so that a read past the end is caught.
        std::vector<uint8_t> bytes(size);
        // About one byte in four is forced to zero. Evenly spread bytes would be NUL only once in
        // 256, and the paths for terminated and empty texts would hardly run.
        for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        const PacketView view(bytes.data(), bytes.size());
        for (int type : waypoint_types) {
            // The texts are checked only after an accepted decode, because a refused one leaves
            // the record as the previous type filled it. The bytes are copied into a buffer of
            // their own size here, so the end of the packet is also the end of the memory.
            if (decode(type, Bytes{}.raw(std::string(bytes.begin(), bytes.end()))).status == LayoutStatus::ok) {
                EXPECT_TRUE(storable(current.ident));
                EXPECT_TRUE(storable(current.comment));
                EXPECT_TRUE(storable(current.city));
                EXPECT_TRUE(storable(current.spw_ident));
                EXPECT_TRUE(storable(current.spw_link));
                EXPECT_LE(current.ident.size(), 40u);
            }
            // The status is of no interest here or for the links and tracks below; these calls
            // only have to stay within the packet.
            decode_proximity_distance(type, view, current);
        }
        int number = 0;
        std::string name;
        bool flag = false;
        for (int type : {200, 201, 202}) {
            if (decode_route_header(type, view, number, name).status == LayoutStatus::ok) {
                EXPECT_TRUE(storable(name));
            }
        }
        decode_route_link(210, view);
        for (int type : {300, 301, 302}) decode_track_point_layout(current, type, view, flag, current);
        for (int type : {310, 311, 312}) decode_track_header(type, view, name);
    }
}

// ---- Encoding -----------------------------------------------------------

class GarminEncodeTest : public GarminTypesTest {
protected:
    // The base SetUp has to run first, since it resets the record that the lines after it fill.
    // Several values are chosen because they change on the way out: display 5 goes out as 2 in
    // some layouts, colour 2 as 3, and class 0xFF as 0, 2 or 4 depending on the layout. The
    // distance of 125 is sent only when the options ask for proximity.
    void SetUp() override {
        GarminTypesTest::SetUp();
        CurrentRecord& r = current;
        r.ident = "AB";
        r.comment = std::string(1, 'X');  // (GCC 12 warns falsely on assigning a one-byte literal here)
        r.latitude = 45.0;
        r.longitude = -90.0;
        r.symbol = 7;
        r.display = 5;
        r.color = 2;
        r.waypoint_class = 0xFF;
        r.proximity_distance = 125.0f;
        r.facility = "FAC";
        r.city = "TOWN";
        r.state = "KS";
        r.country_code = "US";
        r.format_number = 103;
    }

    std::vector<uint8_t> encode(int type, const WaypointEncodeOptions& options = {}) {
        SendData data;
        // The encoder does not write every byte of a layout, and the bytes it skips keep what the
        // buffer held. The blank fill is therefore part of the expected output and must come
        // before the call.
        data.fill(' ');
        const std::size_t size = encode_waypoint_layout(type, current, options, data);
        return std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    }
};

// The common part of the D100 family for the record above: AB and four
// blanks, the position, four zeros, the comment letter, one NUL, 38 blanks.
Bytes common_out() {
    Bytes b;
    return b.raw("AB    ").position(kLat45, kLonMinus90).zeros(4).raw("X").u8(0).blanks(38);
}

TEST_F(GarminEncodeTest, D100FamilyByteForByte) {
    struct Case {
        int type;
        Bytes tail;  // after the common part
    };
    // The distances are zero although the record holds 125, because the default options do not ask
    // for proximity. Class 0xFF goes out as 2 in D151 and as 4 in D152 to D155, and D151 leaves
    // the byte before it at the blank fill where the others write 0.
    const Case cases[] = {
        {100, Bytes{}},
        {101, Bytes{}.f32(0).u8(7)},
        {102, Bytes{}.f32(0).u16(7)},
        {103, Bytes{}.u8(7).u8(2)},            // display 5 goes out as 2
        {104, Bytes{}.f32(0).u16(7).u8(5)},    // D104 display unchanged
        {107, Bytes{}.u8(7).u8(2).f32(0).u8(3)},  // colour 2 goes out as 3
        {151, Bytes{}.f32(0).fixed("FAC", 30).fixed("TOWN", 24).raw("KS").u16(0).raw("US").blanks(1).u8(2)},
        {152, Bytes{}.f32(0).fixed("FAC", 30).fixed("TOWN", 24).raw("KS").u16(0).raw("US").u8(0).u8(4)},
        {154, Bytes{}.f32(0).fixed("FAC", 30).fixed("TOWN", 24).raw("KS").u16(0).raw("US").u8(0).u8(4).u16(7)},
        {155,
         Bytes{}.f32(0).fixed("FAC", 30).fixed("TOWN", 24).raw("KS").u16(0).raw("US").u8(0).u8(4).u16(7).u8(5)},
        {400, Bytes{}},
        {403, Bytes{}.u8(7).u8(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes expected = common_out();
        expected.append(c.tail);
        EXPECT_EQ(encode(c.type), expected.data);
    }
}

TEST_F(GarminEncodeTest, EmptyTextsAndTheirFill) {
    current.comment.clear();
    Bytes expected;
    expected.raw("AB    ").position(kLat45, kLonMinus90).zeros(4).blanks(40);  // no NUL for an empty comment
    EXPECT_EQ(encode(100), expected.data);

    // D155 writes only the texts it has; the others keep the blank fill.
    current.facility.clear();
    current.state.clear();
    std::vector<uint8_t> d155 = encode(155);
    ASSERT_EQ(d155.size(), 127u);
    // Offset 62 is the facility, 92 the city and 116 the state. The two cleared fields show only
    // blanks, while the city has its four letters and a NUL, which is why five bytes are compared.
    EXPECT_EQ(std::string(d155.begin() + 62, d155.begin() + 92), std::string(30, ' '));
    EXPECT_EQ(std::string(d155.begin() + 116, d155.begin() + 118), "  ");
    EXPECT_EQ(std::string(d155.begin() + 92, d155.begin() + 97), std::string("TOWN") + '\0');
    // D152 writes an empty text as its NUL.
    std::vector<uint8_t> d152 = encode(152);
    EXPECT_EQ(d152[62], 0);

    // A long comment is cut at 40 without a NUL; an ident at 6.
    current.ident = "ABCDEFGHIJ";
    current.comment = std::string(45, 'C');
    std::vector<uint8_t> d100 = encode(100);
    EXPECT_EQ(std::string(d100.begin(), d100.begin() + 6), "ABCDEF");
    EXPECT_EQ(std::string(d100.begin() + 18, d100.end()), std::string(40, 'C'));

    // Colours above 4 leave D107's colour byte blank.
    current.color = 9;
    // Offset 64 follows the 58 common bytes, symbol, display and the four-byte distance. Colour 4
    // is the highest that can be sent and goes out as 0; with 9 the encoder writes nothing there
    // and the fill remains.
    EXPECT_EQ(encode(107)[64], ' ');
    current.color = 4;
    EXPECT_EQ(encode(107)[64], 0);
}

TEST_F(GarminEncodeTest, RoutePointLayouts) {
    // A route point of a D105/D106 download goes out under its receiver name.
    current.format_number = 105;
    current.ident = "SPW001";
    current.spw_flag = 1;
    // The bars and outer blanks show the difference between the two layouts: D105 sends the name
    // exactly as stored, while D106 turns each bar into a blank and trims, giving HOME BASE and
    // ROAD 1.
    current.spw_ident = "HOME|BASE ";
    current.spw_link = " ROAD|1";
    current.waypoint_class = 0xFF;
    for (uint8_t i = 0; i < 13; ++i) current.subclass[i] = i;

    Bytes d105;
    d105.position(kLat45, kLonMinus90).u16(7).text("HOME|BASE ");
    EXPECT_EQ(encode(105), d105.data);

    Bytes d106;
    d106.u8(0);
    for (uint8_t i = 0; i < 13; ++i) d106.u8(i);
    d106.position(kLat45, kLonMinus90).u16(7).text("HOME BASE").text("ROAD 1");
    EXPECT_EQ(encode(106), d106.data);

    // In a D100-family layout: the first 6 characters of the receiver name, NUL-padded.
    std::vector<uint8_t> d100 = encode(100);
    EXPECT_EQ(std::string(d100.begin(), d100.begin() + 6), "HOME|B");
    current.spw_ident = "HOME";
    d100 = encode(100);
    // The length has to be given, since a std::string made from the literal alone would stop at
    // the first NUL and have four characters.
    EXPECT_EQ(std::string(d100.begin(), d100.begin() + 6), std::string("HOME\0\0", 6));

    // Without a receiver name the ident is the name.
    current.spw_flag = 0;
    // The format number is still 105, so the cleared flag alone makes the encoder go back to the
    // ident.
    current.ident = "CAMP";
    Bytes plain;
    plain.position(kLat45, kLonMinus90).u16(7).text("CAMP");
    EXPECT_EQ(encode(105), plain.data);
}

Bytes d108_texts_out() {
    // The record has no address and no cross road, yet both are sent as a bare NUL: the six texts
    // are told apart only by their order, and leaving one out would shift those after it.
    Bytes b;
    return b.text("AB").text("X").text("FAC").text("TOWN").text("").text("");
}

TEST_F(GarminEncodeTest, D108ToD110ByteForByte) {
    auto fixed = [](uint8_t first, uint8_t second, uint8_t third, uint8_t fourth, float distance) {
        Bytes b;
        // The eighteen subclass bytes go out as six zeros and twelve 0xFF. The first two floats
        // are 1.0e25, the mark for a value not known, and the last four characters are blank
        // although the record has a state and a country code.
        b.u8(first).u8(second).u8(third).u8(fourth).u16(7).zeros(6).fill(12, 0xFF);
        return b.position(kLat45, kLonMinus90).f32(1.0e25f).f32(1.0e25f).f32(distance).raw("    ");
    };
    const Bytes texts = d108_texts_out();

    Bytes d108 = fixed(0, 0xFF, 2, 0x60, 1.0e25f);  // class 0xFF sent as 0; display 5 as 2
    d108.append(texts);
    EXPECT_EQ(encode(108), d108.data);

    WaypointEncodeOptions proximity;
    // The same record as before, now with its distance of 125 in place of the unknown mark; the
    // option is the only difference between the two packets.
    proximity.proximity = true;
    Bytes d108_proximity = fixed(0, 0xFF, 2, 0x60, 125.0f);
    d108_proximity.append(texts);
    EXPECT_EQ(encode(108, proximity), d108_proximity.data);

    Bytes d109 = fixed(1, 0, 0x1F | (2 << 5), 0x70, 1.0e25f);
    d109.u32(0xFFFFFFFF).append(texts);
    EXPECT_EQ(encode(109), d109.data);

    WaypointEncodeOptions timed;
    timed.garmin_time = kSomeTime;
    Bytes d110 = fixed(1, 0, 0x1F | (2 << 5), 0x80, 1.0e25f);
    d110.u32(0xFFFFFFFF).f32(1.0e25f).u32(kSomeTime).u16(0).append(texts);
    EXPECT_EQ(encode(110, timed), d110.data);

    // A known altitude goes out in its place.
    WaypointEncodeOptions high;
    high.altitude = 1500.0f;
    std::vector<uint8_t> with_altitude = encode(108, high);
    // The altitude is the first of the three floats, right after the position that starts at 24
    // and takes 8 bytes.
    EXPECT_EQ(Bytes{}.f32(1500.0f).data, std::vector<uint8_t>(with_altitude.begin() + 32, with_altitude.begin() + 36));

    // Long texts stay within the packet.
    current.ident = std::string(40, 'I');
    current.comment = std::string(81, 'C');
    current.facility = std::string(30, 'F');
    current.city = std::string(24, 'T');
    // With nothing cut, the texts would take 40 + 81 + 30 + 24 = 175 characters and six NULs,
    // which after the 62 fixed bytes of D110 makes 243 bytes.
    EXPECT_LE(encode(110).size(), kMaxSendData);
}

TEST_F(GarminEncodeTest, D150AndD450) {
    Bytes d150;
    // An altitude that is not given goes out as 0 here, since the 16-bit field has no mark for an
    // unknown value like the 1.0e25 of D108. Class 0xFF becomes 4.
    d150.raw("AB    ").fixed("US", 2).u8(4).position(kLat45, kLonMinus90).u16(0).fixed("TOWN", 24).fixed("KS", 2);
    d150.fixed("FAC", 30).fixed("X", 40);
    EXPECT_EQ(encode(150), d150.data);

    WaypointEncodeOptions proximity;
    proximity.proximity = true;
    proximity.proximity_index = 2;
    Bytes d450;
    d450.u16(2).append(d150);
    EXPECT_EQ(encode(450, proximity), d450.data);

    SendData data;
    data.fill(' ');
    const std::size_t size = encode_waypoint_layout(450, current, proximity, data);
    // The waypoint encoder stops at 117 bytes, just before the distance. The proximity call needs
    // that size and the same buffer to add its four bytes, and it returns the new total of 121.
    ASSERT_EQ(encode_proximity_part(450, 125.0f, size, data), 121u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 117, data.begin() + 121), Bytes{}.f32(125.0f).data);
}

TEST_F(GarminEncodeTest, ProximityParts) {
    struct Case {
        int type;
        std::size_t size;    // after the proximity part
        std::size_t offset;  // of the distance
    };
    for (const Case c : {Case{400, 62, 58}, Case{403, 64, 60}, Case{101, 63, 58}, Case{102, 64, 58},
                         Case{107, 65, 60}, Case{152, 124, 58}}) {
        SCOPED_TRACE(c.type);
        WaypointEncodeOptions proximity;
        proximity.proximity = true;
        SendData data;
        data.fill(' ');
        const std::size_t size = encode_waypoint_layout(c.type, current, proximity, data);
        // Two kinds of layout meet here. D400 and D403 grow by the four bytes, from 58 to 62 and
        // from 60 to 64. The others already have a place for the distance inside, so the call
        // overwrites it and returns the size unchanged, such as 63 for D101.
        ASSERT_EQ(encode_proximity_part(c.type, 125.0f, size, data), c.size);
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                       data.begin() + static_cast<std::ptrdiff_t>(c.offset + 4)),
                  Bytes{}.f32(125.0f).data);
    }
    SendData data;
    // Zero means that the type has no separate proximity part; D108 gets its distance from the
    // waypoint encoder when the proximity option is set.
    EXPECT_EQ(encode_proximity_part(108, 1.0f, 60, data), 0u);
}

TEST_F(GarminEncodeTest, RouteHeadersLinksAndTrackRecords) {
    SendData data;
    // The fill is neither a blank nor a NUL, so a byte that the encoder leaves unwritten cannot
    // pass for padding.
    data.fill(0xEE);
    ASSERT_EQ(encode_route_header(200, 3, "ignored", data), 1u);
    EXPECT_EQ(data[0], 3);

    data.fill(0xEE);
    // The name is sent in capitals and filled with NULs to its 20 characters: 11 letters and
    // blanks, 9 zeros and the number in front make 21 bytes.
    ASSERT_EQ(encode_route_header(201, 0, "to the lake", data), 21u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 21), Bytes{}.u8(0).raw("TO THE LAKE").zeros(9).data);

    data.fill(0xEE);
    ASSERT_EQ(encode_route_header(202, 0, "  a route with a long name", data), 19u);  // cut at 20, then trimmed
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 19), Bytes{}.text("A ROUTE WITH A LON").data);
    EXPECT_EQ(encode_route_header(203, 0, "X", data), 0u);

    ASSERT_EQ(encode_route_link(210, data), 21u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 21), Bytes{}.u16(3).zeros(6).fill(12, 0xFF).u8(0).data);

    struct Case {
        int type;
        Bytes expected;
    };
    const Case points[] = {
        {300, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).u8(1)},
        {301, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0e25f).f32(1.0e25f).u8(1)},
        {302, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).f32(1.0e25f).f32(1.0e25f).f32(1.0e25f).u8(1)},
        {0, Bytes{}.position(kLat45, kLonMinus90).u32(kSomeTime).u8(1)},  // another type goes out as D300
    };
    for (const Case& c : points) {
        SCOPED_TRACE(c.type);
        const std::size_t size = encode_track_point_layout(c.type, current, kSomeTime, true, {}, data);
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size)),
                  c.expected.data);
    }
    // The flag is the last byte, so the returned size less one is its index. The call inside the
    // brackets has already filled the buffer when the byte is read.
    EXPECT_EQ(data[encode_track_point_layout(300, current, 0, false, {}, data) - 1], 0);

    ASSERT_EQ(encode_track_header(310, 2, data), 4u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), Bytes{}.u8(1).u8(0xFF).text("2").data);
    // A named track goes under its name, cut to 20 characters; D311 has only an index.
    ASSERT_EQ(encode_track_header(312, 2, data, "ACTIVE LOG"), 13u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 13), Bytes{}.u8(1).u8(0xFF).text("ACTIVE LOG").data);
    // The first 20 characters end in a blank, which is trimmed. That leaves 19 characters and a
    // NUL after the two leading bytes, 22 in all.
    ASSERT_EQ(encode_track_header(310, 2, data, "MORNING WALK BY THE LAKE"), 22u);
    EXPECT_EQ(std::string(data.begin() + 2, data.begin() + 22), std::string("MORNING WALK BY THE\0", 20));
    // A name of blanks counts as no name, and the track falls back to its number, the same four
    // bytes as in the first call.
    EXPECT_EQ(encode_track_header(310, 2, data, "   "), 4u);
    ASSERT_EQ(encode_track_header(311, 2, data, "ACTIVE LOG"), 2u);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(encode_track_header(300, 2, data), 0u);
}

// What an encoder writes, its decoder reads back.
TEST_F(GarminEncodeTest, EveryWaypointLayoutReadsBackWhatItWrites) {
    current.format_number = 0;
    current.waypoint_class = 1;
    // Types 105 and 106 are left out because their decoder makes up an SPW name for the ident,
    // which could then not read back as AB.
    for (int type : {100, 101, 102, 103, 104, 107, 108, 109, 110, 150, 151, 152, 154, 155, 403, 450}) {
        SCOPED_TRACE(type);
        current.ident = "AB";
        current.comment.assign(1, 'X');
        current.latitude = 12.3456789;
        current.longitude = -98.7654321;
        current.symbol = 7;
        current.display = 5;
        std::vector<uint8_t> bytes = encode(type);
        // The helper returns only the waypoint part, 60 bytes for D403 and 117 for D450. The
        // decoder wants the whole record, so without these four bytes it would call it too short.
        if (type == 403 || type == 450) {  // proximity layouts end with their distance
            const Bytes distance = Bytes{}.f32(1.0f);
            bytes.insert(bytes.end(), distance.data.begin(), distance.data.end());
        }
        // Overwrites what was just encoded, so the checks below see only what the decoder put
        // back. Symbol 18 and display 1 double as the expected values for layouts that do not
        // carry those fields.
        current.ident = "OTHER";
        current.comment = "OTHER";
        current.latitude = current.longitude = 0;
        current.symbol = 18;
        current.display = 1;
        ASSERT_EQ(decode(type, Bytes{}.raw(std::string(bytes.begin(), bytes.end()))).status, LayoutStatus::ok);
        EXPECT_EQ(current.ident, "AB");
        EXPECT_EQ(current.comment, "X");
        // One semicircle is about 8.4e-8 degrees, and truncation loses less than one, so the
        // tolerance leaves room for it.
        EXPECT_NEAR(current.latitude, 12.3456789, 1e-6);
        EXPECT_NEAR(current.longitude, -98.7654321, 1e-6);
        const bool has_symbol = type != 100 && type != 150 && type != 151 && type != 152 && type != 450;
        EXPECT_EQ(current.symbol, has_symbol ? 7 : 18);
        const bool has_display = type == 103 || type == 104 || type == 107 || type == 109 || type == 110 ||
                                 type == 155 || type == 403;
        EXPECT_EQ(current.display, has_display ? 5 : 1);
    }
}

// Every layout of the tables: a record encoded, decoded into a fresh record
// and encoded again gives the same bytes, and the decoder takes what the
// encoder wrote (the proximity part included).
TEST_F(GarminTypesTest, EveryLayoutRoundTripsThroughItsTable) {
    CurrentRecord record;
    record.ident = "CAMP 1";
    record.comment = "LAKE SHORE";
    record.latitude = 47.5;
    record.longitude = -122.25;
    record.symbol = 18;
    record.display = 1;
    record.color = 1;
    record.waypoint_class = 0;
    record.facility = "DOCK";
    record.city = "SEATTLE";
    record.state = "WA";
    record.country_code = "US";
    record.proximity_distance = 250.0f;
    WaypointEncodeOptions options;
    options.proximity = true;
    options.altitude = 120.0f;
    options.garmin_time = kSomeTime;
    options.proximity_index = 7;

    const std::vector<int> types = waypoint_layout_types();
    // The types come from the table itself, so a layout added there is tested without a change
    // here. The lower bound keeps an empty or shortened list from passing unnoticed.
    ASSERT_GE(types.size(), 19u);
    for (const int type : types) {
        SCOPED_TRACE(type);
        auto encode = [&](const CurrentRecord& r) {
            SendData data;
            data.fill(' ');
            std::size_t size = encode_waypoint_layout(type, r, options, data);
            // Layouts that are no proximity layout have no proximity part.
            if (const std::size_t with = encode_proximity_part(type, r.proximity_distance, size, data)) size = with;
            return std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        };
        const std::vector<uint8_t> first = encode(record);
        ASSERT_GE(first.size(), waypoint_layout_size(type));

        // A decoded record encodes to bytes that decode and encode to
        // themselves: whatever a layout carries survives both ways, what it
        // sends without reading back (D108 to D110: display, facility,
        // distance) falls out in the first round.
        WaypointDecodeContext context;
        auto decode = [&](const std::vector<uint8_t>& bytes) {
            // Starts from a fresh record on each call, so a field that the layout does not carry
            // shows its default and not a value left by another type.
            CurrentRecord decoded;
            const PacketView view(bytes.data(), bytes.size());
            const LayoutResult result = decode_waypoint_layout(current, type, view, context, decoded);
            EXPECT_EQ(result.status, LayoutStatus::ok);
            EXPECT_FALSE(result.unterminated_text);
            // An unknown type is acceptable here, since D108 for example has no separate distance;
            // only a record too short for its own distance would be wrong.
            EXPECT_NE(decode_proximity_distance(type, view, decoded).status, LayoutStatus::too_short);
            // The route point layouts name their points by the receiver's name.
            decoded.format_number = static_cast<int16_t>(type);
            return decoded;
        };
        const CurrentRecord decoded = decode(first);
        EXPECT_NEAR(decoded.latitude, record.latitude, 1e-6);
        EXPECT_NEAR(decoded.longitude, record.longitude, 1e-6);
        // D108 to D110 are missing from the set because their distance is sent but not read back,
        // so the decoded record keeps its initial 0.
        const std::set<int> carry_distance{101, 102, 104, 107, 151, 152, 154, 155, 400, 403, 450};
        EXPECT_EQ(decoded.proximity_distance, carry_distance.count(type) ? record.proximity_distance : 0.0f);
        const std::vector<uint8_t> second = encode(decoded);
        EXPECT_EQ(encode(decode(second)), second);
        if (type < 108 || type > 110) {
            EXPECT_EQ(second, first);
        }
        // The decoder is given one record and leaves the global one alone.
        EXPECT_TRUE(current.ident.empty());
    }

    for (const int type : track_point_layout_types()) {
        SCOPED_TRACE(type);
        auto encode = [&](const CurrentRecord& r, bool new_segment) {
            SendData data;
            data.fill(' ');
            // Time and altitude are arguments, the same on both passes. The position and the
            // segment flag are what travels through the decoded record and has to give the same
            // bytes again.
            const std::size_t size = encode_track_point_layout(type, r, kSomeTime, new_segment, 120.0f, data);
            return std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
        };
        const std::vector<uint8_t> first = encode(record, true);
        CurrentRecord decoded;
        // Starts as false while the record was encoded with true, so the check after the decode
        // shows that the flag came from the packet.
        bool new_segment = false;
        ASSERT_EQ(decode_track_point_layout(current, type, PacketView(first.data(), first.size()), new_segment,
                                            decoded).status,
                  LayoutStatus::ok);
        EXPECT_TRUE(new_segment);
        EXPECT_EQ(encode(decoded, new_segment), first);
    }
}

}  // namespace
}  // namespace tesk
