/*
 * Checks the optional extras of a record in their two stored forms, the text section appended to a
 * record and the packed bytes. Most tests take the values from every_field, write them with one
 * function, read them back with its partner and compare. Others cover copying, clearing and input
 * that cannot be read, which must leave the target empty. The last two tests take extras through
 * the push, decode and filter code, which works on the globals current and stores.
 */
#include "store/extras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "filters/store_adapter.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"
#include "text/decode.h"

namespace tesk {
namespace {

// The texts hold the characters a record uses itself, such as ; and !, so a round trip works only
// if the section escapes them. exact_latitude and exact_longitude keep their defaults here;
// numbers_only below sets them.
RecordExtras every_field() {
    RecordExtras e;
    e.name = "Gipfelkreuz am Großen Arber; Nordseite!";
    // If the percent sign were written as it is, %41 would come back as the letter A.
    e.comment = std::string(120, 'c') + "%41\n";
    e.comment_copied = true;
    // These are the two bytes that open and close a section in the damaged samples below, here as
    // plain text.
    e.description = "line one\r\nline two\x1e\x1f";
    e.links = {{"https://example.org/a?b=1;c=2", "Trail page"}, {"http://x.test/", ""}};
    e.type = "Summit";
    e.symbol_name = "Flag, Blue";
    e.no_time = true;
    e.fraction = "250";
    e.new_track = true;
    e.group_name = "Day 2";
    e.group_description = "From the hut";
    e.group_type = "hiking";
    e.speed = 1.25;
    e.course = 359.5;
    e.heart_rate = 142;
    e.cadence = 88;
    e.power = 251;
    e.temperature = -3.5;
    // 12345.678 has no exact binary form, so a text with too few digits would read back as another
    // double.
    e.distance = 12345.678;
    e.satellites = 9;
    e.hdop = 0.9;
    e.vdop = 1.1;
    e.pdop = 1.4;
    e.geoid_separation = -17.3;
    e.fix = 3;
    return e;
}

TEST(RecordExtras, SectionRoundTripsEveryField) {
    const RecordExtras e = every_field();
    std::string record = "W;0;NAME;;Wed May 28 19:44:04 1997!47.5;-122.25;@12;";
    const std::string fixed = record;
    append_extras(record, e);
    // Nothing in the section may end the record or split its fields.
    const std::string_view section = extras_section(record);
    ASSERT_FALSE(section.empty());
    for (char c : {'\n', '\r', ';', '!'}) EXPECT_EQ(section.find(c), std::string_view::npos) << int(c);
    EXPECT_EQ(record_without_extras(record), fixed);

    // take_extras shortens record in place, so it comes after the checks on section, which is only
    // a view.
    RecordExtras back;
    ASSERT_TRUE(take_extras(record, back));
    EXPECT_EQ(record, fixed);
    EXPECT_EQ(back, e);
}

TEST(RecordExtras, ClearLeavesNoneAndAnyOneFieldIsSome) {
    RecordExtras e = every_field();
    e.clear();
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e, RecordExtras{});
    // Each field alone makes the extras not empty, and goes into the section.
    const RecordExtras all = every_field();
    using Setter = void (*)(RecordExtras&, const RecordExtras&);
    // Each entry copies one field, and its index is what a failure prints: "field 3" is links. A
    // field without an entry is not tried alone, so a new field needs a line here.
    const Setter setters[] = {
        [](RecordExtras& x, const RecordExtras& a) { x.name = a.name; },
        [](RecordExtras& x, const RecordExtras& a) { x.comment = a.comment; },
        [](RecordExtras& x, const RecordExtras& a) { x.description = a.description; },
        [](RecordExtras& x, const RecordExtras& a) { x.links = a.links; },
        [](RecordExtras& x, const RecordExtras& a) { x.type = a.type; },
        [](RecordExtras& x, const RecordExtras& a) { x.symbol_name = a.symbol_name; },
        [](RecordExtras& x, const RecordExtras& a) { x.no_time = a.no_time; },
        [](RecordExtras& x, const RecordExtras& a) { x.fraction = a.fraction; },
        [](RecordExtras& x, const RecordExtras& a) { x.new_track = a.new_track; },
        [](RecordExtras& x, const RecordExtras& a) { x.group_name = a.group_name; },
        [](RecordExtras& x, const RecordExtras& a) { x.group_description = a.group_description; },
        [](RecordExtras& x, const RecordExtras& a) { x.group_type = a.group_type; },
        [](RecordExtras& x, const RecordExtras& a) { x.speed = a.speed; },
        [](RecordExtras& x, const RecordExtras& a) { x.course = a.course; },
        [](RecordExtras& x, const RecordExtras& a) { x.heart_rate = a.heart_rate; },
        [](RecordExtras& x, const RecordExtras& a) { x.cadence = a.cadence; },
        [](RecordExtras& x, const RecordExtras& a) { x.power = a.power; },
        [](RecordExtras& x, const RecordExtras& a) { x.temperature = a.temperature; },
        [](RecordExtras& x, const RecordExtras& a) { x.distance = a.distance; },
        [](RecordExtras& x, const RecordExtras& a) { x.satellites = a.satellites; },
        [](RecordExtras& x, const RecordExtras& a) { x.hdop = a.hdop; },
        [](RecordExtras& x, const RecordExtras& a) { x.vdop = a.vdop; },
        [](RecordExtras& x, const RecordExtras& a) { x.pdop = a.pdop; },
        [](RecordExtras& x, const RecordExtras& a) { x.geoid_separation = a.geoid_separation; },
        [](RecordExtras& x, const RecordExtras& a) { x.fix = a.fix; },
    };
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        RecordExtras one;
        setters[i](one, all);
        EXPECT_FALSE(one.empty()) << "field " << i;
        std::string record = "T;0;;!1.0;2.0;";
        append_extras(record, one);
        RecordExtras back;
        EXPECT_TRUE(take_extras(record, back)) << "field " << i;
        EXPECT_EQ(back, one) << "field " << i;
        // Emptied so that the packed reading below cannot pass on values left by the text reading.
        back.clear();
        EXPECT_TRUE(back.empty()) << "field " << i;
        std::string packed;
        append_packed_extras(packed, one);
        EXPECT_FALSE(packed.empty()) << "field " << i;
        EXPECT_TRUE(read_packed_extras(packed, back)) << "field " << i;
        EXPECT_EQ(back, one) << "field " << i;
    }
}

// The temp file keeps extras packed: they must come back as the text section
// would give them, bit for bit, and a damaged packing must read as none.
TEST(RecordExtras, PackedFormGivesWhatTheSectionGives) {
    RecordExtras odd = every_field();
    // The length is given because a plain literal would stop at the first NUL. 11 is 3 + 1 + 6 and
    // the literal's own terminator, so the name has one NUL inside and one at its end.
    odd.name = std::string("nul\0inside", 11);
    odd.speed = -0.0;
    odd.course = std::numeric_limits<double>::infinity();
    // The smallest positive double, which becomes 0 if any precision is lost.
    odd.distance = 5e-324;
    odd.links = {{"", "no url"}, {"u", ""}, {"", ""}};
    RecordExtras numbers_only;
    numbers_only.exact_latitude = 46.99973812345678;
    numbers_only.exact_longitude = -121.99995612345678;
    numbers_only.heart_rate = 142;
    const RecordExtras cases[] = {RecordExtras{}, every_field(), odd, numbers_only};
    for (const RecordExtras& e : cases) {
        std::string packed;
        append_packed_extras(packed, e);
        EXPECT_EQ(packed.empty(), e.empty());
        // packed_extras_room is an upper bound, so a caller may reserve it before packing.
        EXPECT_LE(packed.size(), packed_extras_room(e));
        // Starts full, so a field the reader forgets to reset shows up in the comparison.
        RecordExtras from_packed = every_field();
        ASSERT_TRUE(read_packed_extras(packed, from_packed));
        std::string record = "T;0;;!1.0;2.0;";
        append_extras(record, e);
        RecordExtras from_text;
        read_extras(record, from_text);
        // Compared with the text reading and not with e, because the rule is that both forms
        // agree, on infinity and NUL as well.
        EXPECT_EQ(from_packed, from_text);
        // -0.0 == 0.0 is true, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(from_packed.speed), std::signbit(from_text.speed));
        // Cut short anywhere, or with a byte more, it is damaged.
        for (std::size_t n = 1; n < packed.size(); ++n) {
            // The lengths start at 1 because zero bytes are the valid packing of empty extras. cut
            // starts full, so finding it empty shows that a failed read clears its target.
            RecordExtras cut = every_field();
            EXPECT_FALSE(read_packed_extras(std::string_view(packed).substr(0, n), cut)) << n;
            EXPECT_TRUE(cut.empty()) << n;
        }
        if (!packed.empty()) {
            EXPECT_FALSE(read_packed_extras(packed + 'x', from_packed));
        }
    }
    // Fields this build does not have.
    std::string unknown(12, '\0');
    unknown[3] = '\x80';
    RecordExtras none;
    // One unknown bit makes the whole packing unreadable; it is not skipped.
    EXPECT_FALSE(read_packed_extras(unknown, none));
}

// The readers' points are copied into the current record by assign_extras,
// which leaves alone what is empty on both sides: every pair of extras,
// from full to empty and back, must end as a plain copy would.
TEST(RecordExtras, AssignIsACopy) {
    RecordExtras signed_zero;
    signed_zero.speed = -0.0;
    signed_zero.links = {{"u", "t"}};
    RecordExtras text_only;
    text_only.group_name = "Day 3";
    const RecordExtras cases[] = {RecordExtras{}, every_field(), signed_zero, text_only};
    // Four values give 16 pairs, among them each value onto an equal one. Going from every_field
    // to text_only must both set group_name and clear the other fields.
    for (const RecordExtras& into : cases) {
        for (const RecordExtras& from : cases) {
            RecordExtras assigned = into;
            assign_extras(assigned, from);
            EXPECT_EQ(assigned, from);
            EXPECT_EQ(std::signbit(assigned.speed), std::signbit(from.speed));
        }
    }
}

// The filters ask whether a record has a time without decoding its section.
TEST(RecordExtras, NoTimeIsFoundWithoutDecoding) {
    struct Case {
        const char* what;
        RecordExtras extras;
        bool no_time;
    };
    // look_alike has values that end in the digit 0 but no flag, so a search that takes a 0 before
    // the end of a field for the flag would answer true. among makes the search pass over other
    // fields.
    RecordExtras alone, among, look_alike;
    alone.no_time = true;
    among = every_field();
    look_alike.name = std::string("Hut 0");
    look_alike.fraction = std::string(1, '0');
    const Case cases[] = {
        {"none", RecordExtras{}, false}, {"alone", alone, true}, {"among others", among, true},
        {"a value ending in 0", look_alike, false},
    };
    for (const Case& c : cases) {
        std::string record = "T;0;;!47.5;-122.25;0;1;0;Wed May 28 19:44:04 1997;";
        append_extras(record, c.extras);
        EXPECT_EQ(record_has_no_time(record), c.no_time) << c.what;
    }
}

TEST(RecordExtras, NoExtrasLeaveTheRecordAsItWas) {
    std::string record = "T;0;;!1.000000;2.000000;0;1;0;Wed May 28 19:44:04 1997;";
    const std::string before = record;
    append_extras(record, RecordExtras{});
    EXPECT_EQ(record, before);
    // e starts full: take_extras returns false when there is no section, but it still empties its
    // target.
    RecordExtras e = every_field();
    EXPECT_FALSE(take_extras(record, e));
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(record, before);
}

TEST(RecordExtras, DamagedSectionsReadAsNone) {
    // In order: a section that is never closed, an escape cut short, an escape without hex digits,
    // a number followed by a letter, and a section with nothing in it.
    for (const char* section : {"\x1en", "\x1e" "n%4", "\x1e" "n%ZZ\x1f", "\x1ev1.5x\x1f", "\x1e\x1f"}) {
        std::string record = std::string("W;0;A;;x!1;2;") + section;
        RecordExtras e;
        EXPECT_FALSE(take_extras(record, e)) << section;
        EXPECT_TRUE(e.empty());
        // The unreadable section is still cut off, so the record stays usable.
        EXPECT_EQ(record, "W;0;A;;x!1;2;");
    }
}

TEST(RecordExtras, StoredWaypointAndTrackPointCarryThem) {
    reset_run_for_test();
    reset_record_details(current);
    current.record_name = "W;0;NAME;";
    current.ident = "NAME";
    current.date_text = "Wed May 28 19:44:04 1997";
    current.latitude = 47.5;
    current.longitude = -122.25;
    current.extras = every_field();
    push_waypoint(current, stores);
    // The extras belong to the record pushed.
    EXPECT_TRUE(current.extras.empty());
    decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
    EXPECT_EQ(current.extras, every_field());
    EXPECT_EQ(current.ident, "NAME");
    EXPECT_DOUBLE_EQ(current.latitude, 47.5);

    current.record_name = "N;0;;";
    current.extras = every_field();
    push_track(current, stores);
    // Cleared by hand, so the extras found below can only come from the decoding.
    current.extras.clear();
    decode_track_point(current, stores, 1, false);
    EXPECT_EQ(current.extras, every_field());
    // The record name starts with N and the extras set new_track, and the decoded point must begin
    // a segment.
    EXPECT_TRUE(current.segment_start);
}

TEST(RecordExtras, FilterPatchesKeepTheSection) {
    std::string record = "T;0;;!1.000000;2.000000;0;1;0;Wed May 28 19:44:04 1997;@5;";
    append_extras(record, every_field());
    FilterPoint p;
    ASSERT_TRUE(decode_track_text(record, p));
    EXPECT_TRUE(p.has_altitude);
    EXPECT_DOUBLE_EQ(p.altitude, 5);
    // Two changes go in: latitude 1 becomes 3, and has_altitude false makes the @5; field
    // disappear. The date, the other fields and the extras must come out as they were, although
    // encode_point is handed p and not the record text.
    p.latitude = 3;
    p.has_altitude = false;
    std::string out;
    encode_point(current, stores, p, false, out);
    EXPECT_EQ(record_without_extras(out), "T;0;;!3.000000;2.000000;0;1;0;Wed May 28 19:44:04 1997;");
    RecordExtras e;
    ASSERT_TRUE(take_extras(out, e));
    EXPECT_EQ(e, every_field());
}

}  // namespace
}  // namespace tesk
