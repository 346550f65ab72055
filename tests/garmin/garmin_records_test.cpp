/*
 * Feeds hand-built record packets to the download handlers and checks the text records they leave
 * in the stores, then goes the other way and checks the upload packets made from a record. The
 * layout numbers in garmin_transfer.layouts decide how each packet is read or written, so a test
 * sets them before its first call. Handlers and decoder share the globals current, stores,
 * garmin_transfer and settings, which the fixture resets before each test. Route and track
 * downloads depend on call order: a begin call, then headers, each followed by its own points.
 */
#include "garmin/garmin_records.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/messages.h"
#include "base/settings.h"
#include "garmin/garmin_bytes.h"
#include "support/test_session.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using garmin_test::Bytes;
using garmin_test::kLat45;
using garmin_test::kLonMinus90;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Thrown from the terminate hook, so that code which would end the process unwinds back into the
// test with its exit code.
struct RunEndedForTest {
    int code;
};

class GarminRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        reset_garmin_transfer_state();
        // Pins the program's clock to 2000-01-01 12:00:00 UTC, the date that stored waypoints show
        // when their layout brings none.
        setenv("TESK_NOW", "946728000", 1);
        set_terminate_hook([](int code) { throw RunEndedForTest{code}; });
    }
    void TearDown() override {
        // The hook and the variable outlive the fixture object, so both are taken away here; a
        // hook left behind would throw into tests that do not expect it.
        set_terminate_hook(nullptr);
        unsetenv("TESK_NOW");
    }
    GarminLayouts& layouts() { return garmin_transfer.layouts; }
};

// Points into the buffer of b. A temporary passed here lives until the end of the whole call
// expression, which covers the handler; do not keep the view in a variable beyond that.
PacketView view(const Bytes& b) { return PacketView(b.data.data(), b.size()); }

// Builds the 60 bytes of D103: 6 for the name, 8 for the position, 4 zeros, 40 for the comment,
// then the symbol at offset 58 and the display byte at 59.
Bytes d103(const std::string& ident, uint8_t symbol = 7, uint8_t display = 2) {
    Bytes b;
    return b.padded(ident, 6).position(kLat45, kLonMinus90).zeros(4).padded("NOTE", 40).u8(symbol).u8(display);
}

Bytes d105(const std::string& name) {
    Bytes b;
    return b.position(kLat45, kLonMinus90).u16(18).text(name);
}

// Decodes one route point, counted from 1, and returns its name. It works by filling current, so
// callers can read route_name or spw_ident straight afterwards. For a missing point it returns
// before decoding and current keeps its former contents.
std::string route_point_ident(int route, int index) {
    const std::string& text = stores.routes.point(route, index);
    if (text.empty()) return "(empty)";
    // The text is handed over directly, so the record number is just 0. The first point of a route
    // has a decode kind of its own, and the tests read the route name after decoding that one.
    decode_record(current, stores, 0, index == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                  DecodeShift::none, &text);
    return current.ident;
}

TEST_F(GarminRecordsTest, WaypointsAreDecodedAndStored) {
    layouts().waypoint = 103;
    on_waypoint_packet(current, stores, view(d103("AB")), false);
    on_waypoint_packet(current, stores, view(d103("CAMP", 8, 0)), false);
    ASSERT_EQ(stores.waypoint_count(), 2);
    EXPECT_EQ(stores.waypoint(1).rfind("W;103;AB;NOTE;Sat Jan 01 12:00:00 2000!45.000000;-90.000000;", 0), 0u)
        << stores.waypoint(1);
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.symbol, 7);
    // The receiver's display numbers are translated: byte 2 becomes 5 here, and byte 0 becomes 3
    // for the second waypoint.
    EXPECT_EQ(current.display, 5);
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, "CAMP");
    EXPECT_EQ(current.display, 3);
}

TEST_F(GarminRecordsTest, FamilyOneSymbolsAreTheReceiversIcons) {
    layouts().waypoint = 103;
    // Only with this family is the symbol byte translated as an icon number; in the test before,
    // without it, byte 7 stayed symbol 7.
    layouts().product_family = 1;
    settings.default_garmin_symbol = 150;
    on_waypoint_packet(current, stores, view(d103("HOUSE", 1)), false);   // 12XL icon 1: white house
    on_waypoint_packet(current, stores, view(d103("ODD", 99)), false);    // no such icon: the default symbol
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.symbol, 10);
    decode_record(current, stores, 2, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.symbol, 150);
}

// Points of layout 105 are stored under made-up names, SPW001 and so on, with the received name
// kept in spw_ident. The counter runs on across routes and across downloads, so two routes never
// share such a name.
TEST_F(GarminRecordsTest, RoutesWithSpwNamesAcrossRoutes) {
    layouts().route_header = 201;
    layouts().route_waypoint = 105;
    layouts().route_link = 210;
    begin_route_download();
    // A D201 header is a number byte and a 20-byte name. The points that follow belong to route 3
    // until the next header arrives.
    on_route_header_packet(current, stores, view(Bytes{}.u8(3).padded("FIRST", 20)));
    on_waypoint_packet(current, stores, view(d105("START")), true);
    on_route_link_packet(view(Bytes{}.u16(3).zeros(18).text("")));
    on_waypoint_packet(current, stores, view(d105("MIDDLE")), true);
    on_route_header_packet(current, stores, view(Bytes{}.u8(5).padded("SECOND", 20)));
    on_waypoint_packet(current, stores, view(d105("END")), true);

    EXPECT_EQ(route_point_ident(3, 1), "SPW001");
    EXPECT_EQ(current.route_name, "FIRST");
    EXPECT_EQ(route_point_ident(3, 2), "SPW002");
    EXPECT_EQ(current.spw_ident, "MIDDLE");
    EXPECT_EQ(route_point_ident(3, 3), "(empty)");  // the link is not a point
    EXPECT_EQ(route_point_ident(5, 1), "SPW003");
    EXPECT_EQ(current.route_name, "SECOND");
    EXPECT_EQ(stores.waypoint_count(), 3);  // route points are waypoints too

    // A later route download goes on counting.
    begin_route_download();
    on_route_header_packet(current, stores, view(Bytes{}.u8(6).padded("THIRD", 20)));
    on_waypoint_packet(current, stores, view(d105("AGAIN")), true);
    EXPECT_EQ(route_point_ident(6, 1), "SPW004");
}

// A D202 header is only a name, so the routes get the numbers 0 and 1 in order of arrival. The
// D108 points keep their own names, unlike those of layout 105.
TEST_F(GarminRecordsTest, D202RoutesAreNumberedInOrder) {
    layouts().route_header = 202;
    layouts().route_waypoint = 108;
    begin_route_download();
    for (const char* name : {"ONE", "TWO"}) {
        on_route_header_packet(current, stores, view(Bytes{}.text(name)));
        Bytes point;
        // The fixed part of D108 is 48 bytes, up to and including the four blanks. Six
        // NUL-terminated texts follow, of which only the first, the name, is filled; 1e25 stands
        // for a value that is not known.
        point.u8(0).u8(0xFF).u8(0).u8(0x60).u16(18).zeros(18).position(kLat45, kLonMinus90);
        point.f32(1e25f).f32(1e25f).f32(1e25f).raw("    ").text(std::string("P") + name).text("").text("").text("")
            .text("").text("");
        on_waypoint_packet(current, stores, view(point), true);
    }
    EXPECT_EQ(route_point_ident(0, 1), "PONE");
    EXPECT_EQ(current.route_name, "ONE");
    EXPECT_EQ(route_point_ident(1, 1), "PTWO");
    EXPECT_EQ(current.route_name, "TWO");
}

TEST_F(GarminRecordsTest, BadRouteTraffic) {
    layouts().route_header = 201;
    layouts().route_waypoint = 103;
    layouts().route_link = 210;
    begin_route_download();
    CaptureStderr();
    on_waypoint_packet(current, stores, view(d103("EARLY")), true);
    // A header that is too short opens no route, so the point after it is treated like one that
    // came before any header.
    on_route_header_packet(current, stores, view(Bytes{}.u8(1).raw("SHORT")));   // 6 of 21 bytes
    on_waypoint_packet(current, stores, view(d103("ORPHAN")), true);
    on_route_link_packet(view(Bytes{}.u16(3)));
    const std::string messages = GetCapturedStderr();
    EXPECT_EQ(messages,
              "Route point before any route header: stored as a waypoint only\n"
              "Route header record of 6 bytes is shorter than its layout D201 (21 bytes); skipped\n"
              "Route point before any route header: stored as a waypoint only\n"
              "Route link record of 2 bytes is shorter than its layout D210 (21 bytes); skipped\n");
    // Both stray points are kept as waypoints, so their positions are not lost, but neither is
    // counted as a route point.
    EXPECT_EQ(stores.waypoint_count(), 2);
    EXPECT_EQ(stores.route_point_total, 0);
}

TEST_F(GarminRecordsTest, TrackHeadersStartSegments) {
    layouts().track_header = 310;
    layouts().track_point = 301;
    begin_track_download();
    // The time counts seconds from 1989-12-31 00:00 UTC: 315662400 + 631065600 = 946728000, which
    // is 2000-01-01 12:00:00. The flag is the last of the 21 bytes and marks a new segment when it
    // is 1.
    auto point = [](uint8_t flag) {
        Bytes b;
        // An altitude of 1.0f has the byte 0x80 where D300 keeps its flag.
        return b.position(kLat45, kLonMinus90).u32(315662400).f32(1.0f).f32(1e25f).u8(flag);
    };
    CaptureStderr();
    on_track_header_packet(view(Bytes{}.u8(1).u8(0xFF).text("FIRST")));
    on_track_point_packet(current, stores, view(point(0)));
    on_track_point_packet(current, stores, view(point(0)));
    on_track_header_packet(view(Bytes{}.u8(1).u8(0xFF).text("EMPTY")));
    on_track_header_packet(view(Bytes{}.u8(1).u8(0xFF).text("SECOND")));
    on_track_point_packet(current, stores, view(point(0)));
    on_track_point_packet(current, stores, view(point(1)));
    on_track_header_packet(view(Bytes{}.u8(1).u8(0xFF).text("LAST")));
    // A header without points is noticed when the next header arrives; for the last one only this
    // call can report it.
    end_track_download();
    EXPECT_EQ(GetCapturedStderr(), "Track header \"EMPTY\" without points\nTrack header \"LAST\" without points\n");
    ASSERT_EQ(stores.track_count, 4);
    std::string letters;
    for (const std::string& t : stores.tracks) letters += t[0];
    // N starts a segment and T continues it. The first point after a header becomes N although its
    // flag is 0, the second is T, the first after SECOND is N again, and the last is N through its
    // own flag. EMPTY and LAST leave no record.
    EXPECT_EQ(letters, "NTNN");
    EXPECT_EQ(stores.tracks[1].rfind("T;301;;!45.000000;-90.000000;", 0), 0u) << stores.tracks[1];
    EXPECT_NE(stores.tracks[1].find("Sat Jan 01 12:00:00 2000"), std::string::npos);
}

TEST_F(GarminRecordsTest, UnknownTrackTypeIsReadAsD300) {
    layouts().track_point = 305;
    CaptureStderr();
    // These 13 bytes are position, time and flag, the D300 layout. The record still carries the
    // type 305 that the receiver announced, and the flag makes it an N.
    on_track_point_packet(current, stores, view(Bytes{}.position(kLat45, kLonMinus90).u32(0).u8(1)));
    EXPECT_EQ(GetCapturedStderr(), "Unknown TrackDataRecord protocol: 305\n");
    ASSERT_EQ(stores.track_count, 1);
    EXPECT_EQ(stores.tracks[0].rfind("N;305;;!45.000000;-90.000000;", 0), 0u);
}

// One proximity packet leaves a plain waypoint and a proximity record. The waypoint keeps the case
// of the received texts, while the proximity record has them in capitals and also carries the
// distance.
TEST_F(GarminRecordsTest, ProximityWaypointsAreStoredTwice) {
    layouts().proximity = 450;
    Bytes d450;
    d450.u16(0).padded("lake", 6).raw("US").u8(0).position(kLat45, kLonMinus90).u16(0).padded("", 24).raw("  ")
        .padded("", 30).padded("shore", 40).f32(300.0f);
    on_proximity_packet(current, stores, view(d450));
    ASSERT_EQ(stores.waypoint_count(), 1);
    ASSERT_EQ(stores.proximity_count(), 1);
    EXPECT_EQ(stores.waypoint(1).rfind("W;450;lake;shore;", 0), 0u) << stores.waypoint(1);
    EXPECT_EQ(stores.proximity(1).rfind("P;450;LAKE;SHORE;", 0), 0u) << stores.proximity(1);
    decode_record(current, stores, 1, DecodeKind::proximity, DecodeShift::none);
    EXPECT_FLOAT_EQ(current.proximity_distance, 300.0f);
    EXPECT_DOUBLE_EQ(current.latitude, 45.0);

    layouts().proximity = 101;
    CaptureStderr();
    Bytes d101 = d103("OTHER");
    // The D103 bytes are 60 long; resizing appends three zeros, which makes the record long enough
    // for layout 101 to be taken without a message. Only acceptance and the count are checked, not
    // the field values.
    d101.data.resize(63);
    on_proximity_packet(current, stores, view(d101));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(stores.proximity_count(), 2);
}

TEST_F(GarminRecordsTest, ShortAndUnterminatedRecords) {
    layouts().waypoint = 103;
    CaptureStderr();
    on_waypoint_packet(current, stores, view(d103("AB").zeros(0)), false);
    Bytes short_one = d103("CD");
    // Cut inside the comment field. A record shorter than its fixed layout is dropped whole rather
    // than stored in part, and it uses up no waypoint number.
    short_one.data.resize(40);
    on_waypoint_packet(current, stores, view(short_one), false);
    layouts().waypoint = 108;
    Bytes open_text;
    open_text.u8(0).u8(0xFF).u8(0).u8(0x60).u16(18).zeros(18).position(kLat45, kLonMinus90);
    // The record stops in the middle of the first text. The name is taken as far as it goes, the
    // texts after it are empty, and the fault is reported once.
    open_text.f32(1e25f).f32(1e25f).f32(1e25f).raw("    ").raw("NONUL");
    on_waypoint_packet(current, stores, view(open_text), false);
    EXPECT_EQ(GetCapturedStderr(),
              "Waypoint record of 40 bytes is shorter than its layout D103 (60 bytes); skipped\n"
              "Waypoint record D108: a text without its NUL is taken up to the end of the record\n");
    ASSERT_EQ(stores.waypoint_count(), 2);
    EXPECT_EQ(stores.waypoint(2).rfind("W;108;NONUL;;", 0), 0u);
}

TEST_F(GarminRecordsTest, UnknownWaypointLayoutEndsTheRun) {
    layouts().waypoint = 111;
    // Capturing starts outside the try block, so the output is collected whether the handler
    // throws or returns.
    CaptureStderr();
    try {
        on_waypoint_packet(current, stores, view(d103("AB")), false);
        ADD_FAILURE() << "the run went on";
    } catch (const RunEndedForTest& e) {
        EXPECT_EQ(e.code, 7);
    }
    EXPECT_EQ(GetCapturedStderr(), "Unknown Waypoint Protocol in doWaypoint -- aborting\n");
}

TEST_F(GarminRecordsTest, EndOfTransferCodesOfBothCommandProtocols) {
    struct Case {
        TransferCodes codes;
        uint16_t code;
        int flag;  // 0 almanac, 1 proximity, 2 routes, 3 track, 4 waypoints, -1 none
    };
    // The codes stand in the same order as the flags in Case. Code 6 means track in both sets, but
    // 7 ends the waypoints only in the first and 21 only in the second.
    const TransferCodes a010{1, 3, 4, 6, 7};
    const TransferCodes a011{4, 17, 8, 6, 21};
    const Case cases[] = {
        {a010, 1, 0}, {a010, 3, 1}, {a010, 4, 2}, {a010, 6, 3}, {a010, 7, 4}, {a010, 21, -1},
        {a011, 4, 0}, {a011, 17, 1}, {a011, 8, 2}, {a011, 6, 3}, {a011, 21, 4}, {a011, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        layouts().codes = c.codes;
        garmin_transfer.end_waypoints = true;  // every packet clears the flags first
        on_transfer_complete_packet(view(Bytes{}.u16(c.code)));
        const bool flags[] = {garmin_transfer.end_almanac, garmin_transfer.end_proximity, garmin_transfer.end_routes,
                              garmin_transfer.end_track, garmin_transfer.end_waypoints};
        // With flag -1 no index matches, so an unknown code must leave all five flags false.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(flags[i], i == c.flag) << i;
    }
}

// ---- Upload packets ------------------------------------------------------

class GarminPacketTest : public GarminRecordsTest {
protected:
    void SetUp() override {
        // The base has to run first, because its reset comes before the values that the packets
        // are built from.
        GarminRecordsTest::SetUp();
        current.ident = "AB";
        current.comment.assign(1, 'X');
        current.latitude = 45;
        current.longitude = -90;
        current.symbol = 10;
        current.display = 1;
        current.proximity_distance = 50;
        current.date_text = "Fri Dec 31 12:00:00 1999";
    }
};

TEST_F(GarminPacketTest, IdentifiersAndSizesByLinkProtocol) {
    struct Case {
        int link;
        int waypoint_type;
        int proximity_type;
        uint8_t waypoint_id, route_id, proximity_id;
        std::size_t waypoint_size, proximity_size;
    };
    // The same identifier means different things by link protocol: 35 is a waypoint under L001 but
    // the record count under L002, and 27 is the count under L001 but a proximity waypoint under
    // L002. D403 and D400 add a 4-byte distance to D103 and D100; D450 adds 2 bytes in front as
    // well, 115 + 2 + 4 = 121.
    const Case cases[] = {
        {1, 103, 403, 35, 30, 19, 60, 64},
        {1, 100, 400, 35, 30, 19, 58, 62},
        {2, 150, 450, 43, 39, 27, 115, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waypoint_type);
        layouts().link_protocol = c.link;
        layouts().waypoint = layouts().route_waypoint = c.waypoint_type;
        layouts().proximity = c.proximity_type;
        OutgoingPacket p;
        ASSERT_TRUE(make_waypoint_packet(current, false, false, 0, p));
        EXPECT_EQ(p.id, c.waypoint_id);
        EXPECT_EQ(p.size, c.waypoint_size);
        const auto bytes = p.bytes();
        EXPECT_EQ(bytes[0], c.waypoint_id);
        EXPECT_EQ(bytes[1], c.waypoint_size);
        // bytes() puts identifier and size in front of the data, hence two more than size; p.data
        // starts at the data itself.
        EXPECT_EQ(p.length(), c.waypoint_size + 2);
        ASSERT_TRUE(make_waypoint_packet(current, false, true, 0, p));
        EXPECT_EQ(p.id, c.route_id);
        ASSERT_TRUE(make_waypoint_packet(current, true, false, 0, p));
        EXPECT_EQ(p.id, c.proximity_id);
        EXPECT_EQ(p.size, c.proximity_size);

        make_records_packet(300, p);
        EXPECT_EQ(p.id, c.link == 2 ? 35 : 27);
        EXPECT_EQ(std::vector<uint8_t>(p.data.begin(), p.data.begin() + 2), Bytes{}.u16(300).data);
    }
    OutgoingPacket p;
    make_transfer_complete_packet(21, p);
    EXPECT_EQ(p.id, 12);
    EXPECT_EQ(p.size, 2u);
    EXPECT_EQ(p.data[0], 21);
}

TEST_F(GarminPacketTest, RouteTypeWhileInRouteAndTheBlankFill) {
    layouts().waypoint = 108;
    layouts().route_waypoint = 100;
    OutgoingPacket p;
    // The third argument says that the point is part of a route and selects the route layout, D100
    // with 58 bytes, instead of D108.
    ASSERT_TRUE(make_waypoint_packet(current, false, true, 0, p));
    EXPECT_EQ(p.size, 58u);
    // What follows the data is the blank fill too.
    EXPECT_EQ(p.data[58], ' ');
    ASSERT_TRUE(make_waypoint_packet(current, false, false, 0, p));
    EXPECT_EQ(p.data[3], 0x60);  // D108 attributes

    layouts().waypoint = 111;
    // An unknown layout makes the builder return false and leaves the decision to the caller,
    // whereas the download handler ends the run.
    EXPECT_FALSE(make_waypoint_packet(current, false, false, 0, p));
}

TEST_F(GarminPacketTest, FamilyOneGetsIconNumbers) {
    layouts().waypoint = 103;
    layouts().product_family = 1;
    settings.default_12xl_icon = 4;
    OutgoingPacket p;
    ASSERT_TRUE(make_waypoint_packet(current, false, false, 0, p));
    // Offset 58 is the symbol byte of D103. Symbol 10 becomes icon 1, the reverse of the
    // translation made on download; symbols without an icon become default_12xl_icon.
    EXPECT_EQ(p.data[58], 1);  // white house is icon 1
    current.symbol = 2;        // green diamond: no icon
    ASSERT_TRUE(make_waypoint_packet(current, false, false, 0, p));
    EXPECT_EQ(p.data[58], 4);
    current.symbol = 30000;    // not in the table
    ASSERT_TRUE(make_waypoint_packet(current, false, false, 0, p));
    EXPECT_EQ(p.data[58], 4);
    EXPECT_EQ(current.symbol, 30000);  // the record itself is left as it was
}

// Layout 100 has no distance field. The mismatch is reported, yet a packet is still made, with the
// 58 bytes of the plain waypoint.
TEST_F(GarminPacketTest, ProximityTypeWithoutDistance) {
    layouts().waypoint = 100;
    layouts().proximity = 100;
    OutgoingPacket p;
    CaptureStderr();
    ASSERT_TRUE(make_waypoint_packet(current, true, false, 0, p));
    EXPECT_EQ(GetCapturedStderr(), "Unknown Proximity Protocol 100\n");
    EXPECT_EQ(p.size, 58u);
}

TEST_F(GarminPacketTest, RouteAndTrackPackets) {
    layouts().route_header = 201;
    layouts().route_link = 210;
    OutgoingPacket p;
    ASSERT_TRUE(make_route_header_packet(0, "home", p));
    EXPECT_EQ(p.id, 29);
    EXPECT_EQ(p.size, 21u);
    // The number takes offset 0, so the name starts at 1; it is sent in capitals.
    EXPECT_EQ(p.data[1], 'H');
    ASSERT_TRUE(make_route_link_packet(p));
    EXPECT_EQ(p.id, 98);
    EXPECT_EQ(p.size, 21u);
    layouts().link_protocol = 2;
    ASSERT_TRUE(make_route_header_packet(0, "home", p));
    EXPECT_EQ(p.id, 37);
    EXPECT_FALSE(make_route_link_packet(p));  // L002 has no links
    layouts().link_protocol = 1;
    layouts().route_header = 203;
    EXPECT_FALSE(make_route_header_packet(0, "home", p));

    layouts().track_point = 301;
    layouts().track_header = 310;
    make_track_point_packet(current, true, p);
    EXPECT_EQ(p.id, 34);
    EXPECT_EQ(p.size, 21u);
    // The time stands at offset 8, after the position. The date of the record, Dec 31 1999 at
    // noon, is one day or 86400 seconds before the 315662400 of Jan 1 2000.
    EXPECT_EQ(std::vector<uint8_t>(p.data.begin() + 8, p.data.begin() + 12), Bytes{}.u32(315662400 - 86400).data);
    EXPECT_EQ(p.data[20], 1);
    ASSERT_TRUE(make_track_header_packet(3, p));
    EXPECT_EQ(p.id, 99);
    // Two bytes for display and colour leave two for the name, one character and its NUL.
    EXPECT_EQ(p.size, 4u);
}

}  // namespace
}  // namespace tesk
