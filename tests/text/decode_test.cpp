/*
 * Feeds stored record texts to the decoders and checks the fields they leave in the shared current
 * record, then sends points the other way, through the push functions, and decodes them again. The
 * tests work on the process-wide current, stores and settings, so they count on a reset before
 * they start. Stale values are often planted in current first, to tell a field the decoder wrote
 * from one it left alone. Track points are checked both from memory and from the temp file, which
 * is read in order and must be rewound after writing. Segment and route counts are checked over
 * the same stores.
 */
#include "text/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/scratch_dir.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// Has no members of its own: what the tests share is the process-wide state behind current, stores
// and settings.
class DecodeTest : public ::testing::Test {
protected:
    // Needed because tests leave things behind, such as settings.zero_time, filled stores and a
    // changed current record; without the reset, record number 1 could be an earlier test's.
    void SetUp() override { reset_run_for_test(); }
};

TEST_F(DecodeTest, WaypointFieldsAndLimits) {
    // The '!' ends the date and the coordinates follow it. The ident has 19 letters, A to S, so
    // the cut to 15 shows as an end at O. Neighbouring numbers such as 6, 18, 7 and 255 differ, so
    // a decode that slips by one field is noticed.
    stores.waypoints.push_back(
        "W;103;ABCDEFGHIJKLMNOPQRS;COMMENT;Tue Jan 02 01:01:01 1990!-33.500000;151.250000;5;1;2;3;4;6;18;1;7;255;FAC;CITY;"
        "ST;CC;");
    // These stale values make the zeros expected at the end meaningful: the decode has to write
    // them, not just leave the fields as they were.
    current.sa6_value = 99;
    current.color = 9;
    // Record numbers start at 1, so this is the first text pushed.
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.record_type, 'W');
    EXPECT_EQ(current.format_number, 103);
    EXPECT_EQ(current.ident, "ABCDEFGHIJKLMNO");  // cut to 15 characters
    EXPECT_EQ(current.comment, "COMMENT");
    EXPECT_EQ(current.date_text, "Tue Jan 02 01:01:01 1990");
    EXPECT_DOUBLE_EQ(current.latitude, -33.5);
    // The hemisphere letters are not in the text. They follow from the signs: -33.5 gives S,
    // 151.25 gives E.
    EXPECT_EQ(current.lat_hemisphere, 'S');
    EXPECT_EQ(current.lon_hemisphere, 'E');
    EXPECT_EQ(current.sa_object, 5);
    EXPECT_EQ(current.text_alignment, 6);
    EXPECT_EQ(current.symbol, 18);
    EXPECT_EQ(current.sa_text_mask, 7);
    EXPECT_EQ(current.waypoint_class, 255);
    EXPECT_EQ(current.country_code, "CC");
    EXPECT_EQ(current.sa6_value, 0);  // nothing after the country code: 0
    EXPECT_EQ(current.color, 0);
}

TEST_F(DecodeTest, MissingIdentityFieldsGetDefaults) {
    // The text ends after the format number, so ident, comment and date are all missing. The texts
    // become a single space, and the date a fixed one rather than the present time.
    stores.waypoints.push_back("W;0");
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.ident, " ");
    EXPECT_EQ(current.comment, " ");
    EXPECT_EQ(current.date_text, "Wed May 28 19:44:04 1997");
}

TEST_F(DecodeTest, ProximityLeavesPlaceTextsAlone) {
    // A proximity text has no place fields, so its decode must keep what current already holds
    // here, neither clearing nor overwriting it.
    current.facility = "KEEP";
    current.city = "ME";
    // The distance, 250.5, stands directly after the coordinates and before the object fields,
    // which moves the later fields one place on from where a waypoint has them.
    stores.proximities.push_back("P;0;PROX;;Wed May 28 19:44:04 1997!1.000000;2.000000;250.500000;1;1;2;3;4;2;18;1;0;");
    decode_record(current, stores, 1, DecodeKind::proximity, DecodeShift::none);
    EXPECT_FLOAT_EQ(current.proximity_distance, 250.5f);
    EXPECT_EQ(current.prox_fill, 1);
    EXPECT_EQ(current.prox_fill_color, 4);
    EXPECT_EQ(current.prox_line_style, 2);
    EXPECT_EQ(current.symbol, 18);
    EXPECT_EQ(current.facility, "KEEP");
    EXPECT_EQ(current.city, "ME");
}

TEST_F(DecodeTest, RoutePointsCarryRouteNameAndSpwDetails) {
    // The first point of a route has one field more than later ones: the route name, between
    // comment and date. After the four empty place texts come the line's colour, width and style,
    // here 1, 2 and 1.
    const std::string first =
        "W;0;START;C;MY ROUTE;Wed May 28 19:44:04 1997!1.000000;2.000000;0;0;0;0;2;2;18;1;0;0;;;;;1;2;1;0;0;";
    // With a text passed in, the record number plays no part: the stores are empty here, so the
    // fields can come from nowhere but this string.
    decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &first);
    EXPECT_EQ(current.ident, "START");
    EXPECT_EQ(current.route_name, "MY ROUTE");
    EXPECT_EQ(current.route_line_color, 1);
    EXPECT_EQ(current.route_line_width, 2);
    EXPECT_EQ(current.route_line_style, 1);

    // Without the route name the date follows the comment directly. The SPW details come after the
    // five line fields: ident, link, class and 13 subclass numbers.
    const std::string later = "W;106;SPW02;CMT;Wed May 28 19:44:04 1997!1.000000;2.000000;0;0;0;0;2;2;18;1;0;0;;;;;"
                              "0;1;0;0;0;SPWID;LINK;3;1;2;3;4;5;6;7;8;9;10;11;12;13;";
    decode_record(current, stores, 0, DecodeKind::route_point, DecodeShift::none, &later);
    EXPECT_EQ(current.spw_flag, 1);
    EXPECT_EQ(current.spw_ident, "SPWID");
    EXPECT_EQ(current.spw_link, "LINK");
    // The class stands twice in this text, as 0 before the place texts and as 3 in the SPW
    // details; the later one wins.
    EXPECT_EQ(current.waypoint_class, 3);
    EXPECT_EQ(current.subclass[0], 1);
    // The 13 subclass numbers fill entries 0 to 12, so entry 12 is the last one.
    EXPECT_EQ(current.subclass[12], 13);

    // Ends after the place texts, with no SPW details. The ident still held from the decode
    // before, SPWID, must not survive either.
    const std::string no_spw_ident = "W;106;SPW03;THECOMMENT;Wed May 28 19:44:04 1997!1;2;0;0;0;0;2;2;18;1;0;0;;;;;";
    decode_record(current, stores, 0, DecodeKind::route_point, DecodeShift::none, &no_spw_ident);
    EXPECT_EQ(current.spw_ident, "THECOMMENT");  // missing: a copy of the comment
}

TEST_F(DecodeTest, TrackPoints) {
    stores.tracks = {
        "N;0;;!10.000000;-20.000000;1;2;0;Tue Jan 02 01:01:01 1990;",
        "T;0;;!11.000000;-21.000000;0;1;0;",
    };
    // The texts were put into the store directly, not by push_track, so the count has to be set by
    // hand.
    stores.track_count = 2;
    decode_track_point(current, stores, 1, false);
    // A segment start is stored with the letter N but decodes to type T. The start is told by
    // segment_start, and the stored letter by track_record_letter().
    EXPECT_EQ(current.record_type, 'T');
    EXPECT_TRUE(current.segment_start);
    EXPECT_EQ(track_record_letter(), 'N');
    EXPECT_EQ(current.track_line_color, 1);
    EXPECT_EQ(current.date_text, "Tue Jan 02 01:01:01 1990");
    EXPECT_EQ(current.hour, 1);
    decode_track_point(current, stores, 2, false);
    EXPECT_FALSE(current.segment_start);
    EXPECT_EQ(current.lon_hemisphere, 'W');
    EXPECT_EQ(current.date_text, "Tue Jan 02 01:01:01 1990");  // no date field: unchanged

    // A point without a date keeps the date current already has. Emptying it first reaches the
    // other case, where there is nothing to keep.
    current.date_text.clear();
    ::setenv("TESK_NOW", "946728000", 1);
    decode_track_point(current, stores, 2, false);
    EXPECT_EQ(current.date_text, "Sat Jan 01 12:00:00 2000");  // empty before: the present time
    ::unsetenv("TESK_NOW");

    // The first record has a 1990 date of its own, and the setting must override it with the fixed
    // one. The setting stays on until the next test's reset.
    settings.zero_time = true;
    decode_track_point(current, stores, 1, false);
    EXPECT_EQ(current.date_text, "Sun Dec 31 00:00:00 1989");
}

TEST_F(DecodeTest, RoutePointCountsAndSegments) {
    // The point numbers have gaps: route 3 has points 1, 2 and 5, which must count as 3 points and
    // not 5.
    stores.routes.set_point(3, 1, "W;0;A;");
    stores.routes.set_point(3, 2, "W;0;B;");
    stores.routes.set_point(3, 5, "W;0;C;");
    stores.routes.set_point(0, 1, "W;0;Z;");
    stores.routes.set_point(7, 9, "W;0;Y;");
    count_route_points(stores);
    EXPECT_EQ(stores.routes.find(3)->point_count(), 3);
    EXPECT_EQ(stores.route_zero_points, 1);
    // Route 0 is included in the total: 3 points in route 3, 1 in route 0 and 1 in route 7 make 5.
    EXPECT_EQ(stores.route_points_total, 5);
    // Route 3 alone has more than one point; routes 0 and 7 have one each.
    EXPECT_EQ(stores.multi_point_routes, 1);

    // The N records start segments, so N T T N T splits into lengths 3 and 2. Lengths are indexed
    // by segment number from 1; entry 0 is for points before the first start.
    for (const char* letter : {"N", "T", "T", "N", "T"}) stores.tracks.push_back(std::string(letter) + ";0;;!1;2;0;1;0;");
    stores.track_count = 5;
    count_track_segments(stores);
    EXPECT_EQ(stores.segment_count, 2);
    EXPECT_EQ(stores.segment_lengths[1], 3);
    EXPECT_EQ(stores.segment_lengths[2], 2);
}

TEST_F(DecodeTest, MoreSegmentsThanTheTableStartsWith) {
    // Each N opens a segment of its own, and the final T joins the last, so segment 25,000 has 2
    // points and the others 1. Reaching that entry takes a table of 25,001 entries, counting entry
    // 0.
    for (int i = 0; i < 25000; ++i) stores.tracks.push_back("N;0;;!1;2;0;1;0;");
    stores.tracks.push_back("T;0;;!1;2;0;1;0;");
    stores.track_count = static_cast<long long>(stores.tracks.size());
    count_track_segments(stores);
    EXPECT_EQ(stores.segment_count, 25000);
    EXPECT_EQ(stores.segment_lengths[25000], 2);
    EXPECT_EQ(stores.segment_lengths[1], 1);
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// A known altitude travels through every kind of record that carries one,
// 0 m stays apart from "not known", and a record without altitude is stored
// exactly as before.
TEST_F(DecodeTest, AltitudeTravelsThroughWaypointRouteAndTrackRecords) {
    struct Case {
        const char* name;   // record name; an SPW ident carries its extension before the altitude
        bool known;
        double metres;
        const char* stored_end;  // how the stored text must end
    };
    const Case cases[] = {
        {"W;0;HILL;", true, 1234.5, ";@1234.5;"},
        {"W;0;SEA;", true, 0.0, ";@0;"},
        {"W;0;DEEP;", true, -11034.25, ";@-11034.25;"},
        {"W;0;FLAT;", false, 0.0, ";0;0;"},
        {"W;108;SPW001;", true, 12.0, ";SPWX;@12;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the stores back for each case, so that the records pushed below are number 1 in
        // their stores again, as the decodes expect.
        reset_run_for_test();
        current.record_name = c.name;
        current.date_text = "Tue Mar 07 14:05:09 2000";
        current.spw_flag = std::string(c.name).find(";SPW") != std::string::npos;
        current.spw_ident = "SPWX";
        if (c.known) set_altitude(current, c.metres);
        // Sends the route push to route 1, where the point is fetched below as point(1, 1).
        stores.route_number = 1;
        push_waypoint(current, stores);
        push_route(current, stores);
        // The name's first letter is the record's kind, so it has to change from W before the same
        // point is pushed as a track point.
        current.record_name = "T;0;;";
        push_track(current, stores);
        const std::string& stored = stores.waypoint(1);
        // Guards the subtraction below: with a text shorter than the ending, the unsigned
        // difference would wrap and substr would throw.
        ASSERT_GE(stored.size(), std::string(c.stored_end).size());
        EXPECT_EQ(stored.substr(stored.size() - std::string(c.stored_end).size()), c.stored_end);

        auto expect_altitude = [&](const char* what) {
            SCOPED_TRACE(what);
            EXPECT_EQ(current.altitude_known, c.known);
            if (c.known) {
                EXPECT_DOUBLE_EQ(current.altitude, c.metres);
            }
        };
        // The planted altitude is wrong for the case in hand: not known before this decode, 999
        // before the next two. A decode that leaves the altitude alone is caught, also for FLAT,
        // where 999 must turn into not known.
        clear_altitude(current);
        decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
        expect_altitude("waypoint");
        set_altitude(current, 999);
        decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &stores.routes.point(1, 1));
        expect_altitude("route point");
        set_altitude(current, 999);
        decode_track_point(current, stores, 1, false);
        expect_altitude("track point");
        EXPECT_EQ(current.date_text, "Tue Mar 07 14:05:09 2000");
    }
}

// The temp file keeps most points in a compact form of their own: each must
// decode exactly as its stored text does in memory (halves of the last
// decimal, negative zeros, altitudes that print "0"), give that text to the
// readers that want text, and points the compact form cannot hold (texts
// that would read otherwise, numbers beyond it) must keep their text.
TEST_F(DecodeTest, TempFileTrackPointsDecodeAsTheirStoredText) {
    // One point to push, in the form of the values set in current. The date and names are free
    // text, so that bytes which break the stored form can be tried.
    struct Point {
        const char* name;
        double latitude, longitude;
        bool known;
        double altitude;
        const char* date;
        const char* full_name;
        int measured = 0;  // a set of extras below, 0 for none
    };
    // Extras of every kind of value: measured numbers (a negative zero, an
    // exact position that replaces the stored one), texts with the bytes the
    // section escapes, flags and links.
    std::vector<RecordExtras> measured(5);
    measured[1].heart_rate = 142;
    measured[1].speed = -0.0;
    measured[1].cadence = 1e-300;
    measured[1].exact_latitude = 47.00045666666671;
    measured[1].exact_longitude = -121.9995516666;
    measured[2].description = "a;b!c%d\x1e\x1f\n";
    measured[2].no_time = true;
    measured[2].new_track = true;
    measured[2].group_name = "Day; 2";
    measured[2].fraction = "25";
    measured[2].links = {{"https://x.test/?a=1;b=2", "page"}, {"", ""}};
    // The explicit length keeps the zero byte in the text; built from the literal alone, the
    // string would end at T.
    measured[3].type = std::string("T\0", 2);
    measured[3].temperature = -3.5;
    measured[3].fix = 3;
    // Every number at once, and texts longer than a short copy.
    measured[4] = measured[2];
    for (double* n : {&measured[4].speed, &measured[4].course, &measured[4].heart_rate, &measured[4].cadence,
                      &measured[4].power, &measured[4].temperature, &measured[4].distance, &measured[4].satellites,
                      &measured[4].hdop, &measured[4].vdop, &measured[4].pdop, &measured[4].geoid_separation,
                      &measured[4].fix, &measured[4].exact_latitude, &measured[4].exact_longitude})
        *n = 0.5 + static_cast<double>(n - &measured[4].speed);
    measured[4].description = std::string(200, 'd');
    measured[4].comment = "comment";
    const Point points[] = {
        {"N;0;;", 47.0004566666667, -121.9995516666, true, 123.4, "Wed May 28 19:44:04 1997", ""},
        {"T;0;;", -0.0, 0.0, true, -0.0004, "Wed May 28 19:44:05 1997", ""},
        {"T;0;;", 0.0000005, -0.0000005, true, -12.5, "Wed May 28 19:44:06 1997", ""},
        {"T;0;;", 0.0000015, -2.5000005, true, 0.0005, "Wed May 28 19:44:07 1997", ""},
        {"T;0;;", 59.9999995, 179.99999949999, true, 8848.0005, "Thu May 29 00:00:00 1997", "Summit, at last"},
        {"T;0;;", -89.9999999, -180.0, false, 0, "Thu May 29 00:00:01 1997", ""},
        {"N;0;;", 1e12, 5.0, true, 1.0, "Thu May 29 00:00:02 1997", ""},
        {"T;0;;", 10.0, 20.0, true, 1e5, "a;b", ""},
        {"T!;0;;", 10.0, 20.0, false, 0, "Thu May 29 00:00:03 1997", ""},
        {"T", 10.0, 20.0, false, 0, "Thu May 29 00:00:04 1997", ""},
        {"T;0;;", 10.0, 20.0, true, 2.0, "", "Trailing\r"},
        {"N;0;;", 47.0004566666667, -121.9995516666, true, 12.0, "Thu May 29 00:00:05 1997", "", 1},
        {"T;0;;", 0.0000005, -0.0000005, false, 0, "Thu May 29 00:00:06 1997", "Hut", 2},
        {"T;0;;", 1e12, 5.0, true, 1.0, "Thu May 29 00:00:07 1997", "", 3},
        {"T;0;;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:08 1997", "", 3},
        // Bytes that would read otherwise, inside the words of eight bytes
        // the check takes at once.
        {"T;0;;", 1.0, 2.0, true, 1.0, "Thu May;29 00:00:09 1997", "", 0},
        {"T;0;;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00\r10 1997", "", 0},
        {"T;0;;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:11 1997\x1e", "", 0},
        {"T!;0;LONG IDENT;X;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:12 1997", "", 0},
        {"T;0;LONG IDENT;X;", 1.0, 2.0, true, 1.0, "Thu \xc3\xa4y 29 00:00:13 1997", "", 1},
        // Names and dates of every length the copies of the record's texts
        // tell apart: up to 3, 4 to 7, 8 to 15, 16 to 32 bytes and longer.
        {"T;0;AB;C;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:14 1997", "", 4},
        {"T;0;A VERY LONG IDENT NAME;AND A COMMENT;", 1.0, 2.0, false, 0, "x", "", 4},
        {"N;0;;", 1.0, 2.0, true, -0.0, "12:00", "", 0},
        {"T;0;;", 1.0, 2.0, true, 0.5, "Thursday 29 May 1997, at a quarter past midnight", "", 0},
        // A breaking byte only in the last bytes of a text of no whole
        // number of words.
        {"T;0;LONG IDENT;X!", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:15 1997", "", 0},
        {"T;0;;", 1.0, 2.0, true, 1.0, "Thu May 29 00:00:16 1997 ;", "", 0},
    };
    // A copy of what one decode left in current, which the next decode overwrites. Keeping whole
    // passes lets the memory and the file results be compared point by point.
    struct Decoded {
        char type, letter;
        bool segment_start, known;
        double latitude, longitude, altitude;
        std::string date;
        RecordExtras extras;
    };
    // Every other point is pushed with its extras apart from the current
    // record, as the readers of activity files push theirs.
    std::vector<RecordExtras> pushed;
    // Run once for memory and once for the file. The alternation starts afresh in each run, so a
    // given point takes the same way in both.
    auto push_all = [&] {
        bool apart = false;
        pushed.clear();
        for (const Point& p : points) {
            current.record_name = p.name;
            current.latitude = p.latitude;
            current.longitude = p.longitude;
            if (p.known)
                set_altitude(current, p.altitude);
            else
                clear_altitude(current);
            current.date_text = p.date;
            RecordExtras extras = measured[p.measured];
            extras.name = p.full_name;
            pushed.push_back(extras);
            current.track_line_color = 3;
            if ((apart = !apart)) {
                // Planted so that it would show if the push took the extras from current instead
                // of from its argument. The push must also clear it, as checked below.
                current.extras.description = "replaced";
                push_track(current, stores, extras);
            } else {
                current.extras = extras;
                push_track(current, stores);
            }
            EXPECT_TRUE(current.extras.empty());
        }
    };
    auto decode_all = [&] {
        std::vector<Decoded> decoded;
        for (long long i = 1; i <= stores.track_count; ++i) {
            // A known starting text: a point that leaves the date alone shows "before" and not the
            // date of the point ahead of it.
            current.date_text = "before";
            decode_track_point(current, stores, i, false);
            const CurrentRecord& r = current;
            // An altitude that is not known is recorded as 0, because what is left in the field
            // then means nothing and must not be compared.
            decoded.push_back({r.record_type, track_record_letter(), r.segment_start, r.altitude_known, r.latitude,
                               r.longitude, r.altitude_known ? r.altitude : 0, r.date_text, r.extras});
            EXPECT_EQ(r.track_line_color, 3);
            // Where the decode says it read the date, the calendar fields are
            // those a reading of the date text gives.
            if (track_point_date_read()) {
                // r refers to current itself, so the fields are copied before they are
                // overwritten. Setting them to -1 exposes a field that the second reading does not
                // fill.
                const int16_t fields[] = {r.month, r.day, r.year, r.hour, r.minute, r.second};
                current.month = current.day = current.year = current.hour = current.minute = current.second = -1;
                parse_date_text(current, current.date_text);
                const int16_t again[] = {r.month, r.day, r.year, r.hour, r.minute, r.second};
                EXPECT_TRUE(std::equal(std::begin(fields), std::end(fields), std::begin(again))) << r.date_text;
            }
        }
        return decoded;
    };
    push_all();
    ASSERT_EQ(stores.track_count, static_cast<long long>(std::size(points)));
    // Copied before the stores are reset: these texts are the yardstick for the temp file's
    // records further down.
    const std::vector<std::string> texts = stores.tracks;
    const std::vector<Decoded> in_memory = decode_all();

    reset_stores();
    reset_decode_state();
    ScratchDir tmp("decode");
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    ASSERT_TRUE(open_track_temp_file(stores));
    // With the limit at 0 the points go to the temp file instead of memory; the second push_all
    // depends on it.
    stores.track_limit = 0;
    push_all();
    // The file stands at its end after writing, and the decodes read it from front to back.
    ASSERT_TRUE(rewind_track_temp_file(stores));
    const std::vector<Decoded> from_file = decode_all();
    ASSERT_EQ(from_file.size(), in_memory.size());
    for (std::size_t i = 0; i < in_memory.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const Decoded& a = in_memory[i];
        const Decoded& b = from_file[i];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.letter, b.letter);
        EXPECT_EQ(a.segment_start, b.segment_start);
        EXPECT_EQ(a.known, b.known);
        // Bit for bit: the sign of a zero included.
        EXPECT_EQ(std::signbit(a.latitude), std::signbit(b.latitude));
        EXPECT_EQ(a.latitude, b.latitude);
        EXPECT_EQ(std::signbit(a.longitude), std::signbit(b.longitude));
        EXPECT_EQ(a.longitude, b.longitude);
        EXPECT_EQ(std::signbit(a.altitude), std::signbit(b.altitude));
        EXPECT_EQ(a.altitude, b.altitude);
        EXPECT_EQ(a.date, b.date);
        EXPECT_EQ(a.extras, b.extras);
        // Compared with what was pushed as well, since memory and file could agree by losing the
        // same value.
        EXPECT_EQ(a.extras, pushed[i]);
        // Zero and negative zero compare equal as doubles, so the sign of the speed in set 1 needs
        // a check of its own.
        EXPECT_EQ(std::signbit(a.extras.speed), std::signbit(b.extras.speed));
    }
    // Past its end the file gives its last point again.
    decode_track_point(current, stores, 1, false);
    // The file is read in order, so asking for point 1 here does not go back to the start.
    EXPECT_EQ(current.date_text, in_memory.back().date);

    ASSERT_TRUE(rewind_track_temp_file(stores));
    // Reads the records without decoding them, to see which form each was written in.
    TrackTempReader reader;
    TrackTempRecord record;
    std::vector<std::string> file_texts;
    std::string kinds;  // c: compact, t: text
    while (reader.next(stores.track_temp_file, record)) {
        std::string text;
        record.append_text(text);
        file_texts.push_back(text);
        kinds += record.compact ? 'c' : 't';
    }
    // One letter per point, in table order. Letters 7 to 10 are text for a latitude of 1e12, a
    // date with ';', a name with '!' and a bare "T". Points 14 and 15 share the extras of set 3,
    // and it is the 1e12 in point 14 that makes it text while point 15 is compact.
    EXPECT_EQ(kinds, "ccccccttttccctcttttccccctt");
    // Compact records too must expand to exactly the text kept in memory.
    EXPECT_EQ(file_texts, texts);
    release_track_temp_file();
}

TEST_F(DecodeTest, AltitudeOutsideTheEarthsBandIsNotKnown) {
    // NaN compares false with both limits, so a check that merely rejects values below or above
    // them would let it through. The 1e300 and -1e6 lie beyond the two ends.
    for (double metres : {std::nan(""), 1e300, -1e6}) {
        set_altitude(current, metres);
        EXPECT_FALSE(current.altitude_known) << metres;
    }
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The temp file's segments are counted as its records are written; the
// count must be the one a pass over the records gives, points before the
// first segment start (entry 0, which grows with every count) included.
TEST_F(DecodeTest, TempFileSegmentsCountLikeTheRecordsInMemory) {
    // Two points come before the first start, then segments of 3 (N T T), 1 (N) and 2 (N T).
    const char* letters[] = {"T", "T", "N", "T", "T", "N", "N", "T"};
    auto push_all = [&] {
        for (const char* letter : letters) {
            current.record_name = std::string(letter) + ";0;;";
            push_track(current, stores);
        }
    };
    push_all();
    count_track_segments(stores);
    // Counting again must give the same segments, while entry 0 adds its 2 points a second time.
    count_track_segments(stores);
    // Five entries: the points before the first start, the three segments, and one beyond the
    // last, which must still be -1.
    const std::vector<long long> in_memory(stores.segment_lengths.begin(), stores.segment_lengths.begin() + 5);
    const long long segments = stores.segment_count;

    reset_run_for_test();
    ScratchDir dir("decode_temp_file");
    const auto old = std::filesystem::current_path();
    // The temp file is to be made in the scratch directory. The working directory belongs to the
    // whole process, so it is put back at the end, before the scratch directory is removed.
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(open_track_temp_file(stores));
    stores.track_limit = 0;
    push_all();
    count_track_segments(stores);
    count_track_segments(stores);
    EXPECT_EQ(stores.segment_count, segments);
    EXPECT_EQ(std::vector<long long>(stores.segment_lengths.begin(), stores.segment_lengths.begin() + 5), in_memory);
    EXPECT_EQ(in_memory, (std::vector<long long>{3, 3, 1, 2, -1}));  // entry 0: -1 + 2 + 2
    // The records still read back in order after counting.
    decode_track_point(current, stores, 1, false);
    EXPECT_EQ(track_record_letter(), 'T');
    decode_track_point(current, stores, 2, false);
    // The file gives its records in order, so the second is decoded merely to get to the third,
    // the first N.
    decode_track_point(current, stores, 3, false);
    EXPECT_EQ(track_record_letter(), 'N');
    release_track_temp_file();
    std::filesystem::current_path(old);
}

}  // namespace
}  // namespace tesk
