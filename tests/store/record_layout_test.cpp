/*
 * Checks that pushing a record and decoding it again agree on each field of the stored layout
 * table. For each kind of record the test fills current from the table, notes the values as text,
 * pushes the record, fills current with other values and decodes. The text taken afterwards must
 * equal the first one. All steps work on the globals current and stores, so each case resets them
 * first.
 */
#include "store/record_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"
#include "text/decode.h"

namespace tesk {
namespace {

// Gives every field of the layout a value of its own (seed moves them), so
// that a field read into the wrong member or in the wrong order shows.
void fill_fields(uint8_t in, int seed) {
    CurrentRecord& r = current;
    int value = seed;
    for (const StoredField& f : stored_fields()) {
        // in is a bit mask of the layouts that hold the field. Fields marked kOnlySpw count only
        // while spw_flag is set, so the flag has to be right before this runs.
        if (!(f.in & in) || ((f.rules & kOnlySpw) && !r.spw_flag)) continue;
        ++value;
        switch (f.type) {
            case StoredType::small: r.*f.small = static_cast<int16_t>(value); break;
            case StoredType::byte: r.*f.byte = static_cast<uint8_t>(value); break;
            // Above 65535, so a value squeezed into 16 bits on the way would not come back.
            case StoredType::whole: r.*f.whole = 100000 + value; break;
            // A half is exact in a float, so no rounding blurs the comparison.
            case StoredType::real: r.*f.real = static_cast<float>(value) + 0.5f; break;
            case StoredType::text:
                if (f.rules & kDateText) {
                    // Date fields get a well-formed date instead of a number, the same one for
                    // each seed.
                    r.*f.text = "Wed May 28 19:44:04 1997";
                } else {
                    r.*f.text = std::to_string(value);
                    r.*f.text += 't';
                }
                break;
            case StoredType::subclass:
                // The bytes get value, value + 1 and so on, and value ends past the last one, so
                // the next field starts with a fresh number.
                for (uint8_t& b : r.*f.subclass) b = static_cast<uint8_t>(value++);
                break;
        }
    }
}

// Every field the layout of in holds (for the record's ident), as text, for comparing two records.
std::string field_values(uint8_t in) {
    const CurrentRecord& r = current;
    std::string out;
    for (const StoredField& f : stored_fields()) {
        // Must stay the same test as in fill_fields, or fields would be compared that were never
        // filled.
        if (!(f.in & in) || ((f.rules & kOnlySpw) && !r.spw_flag)) continue;
        switch (f.type) {
            case StoredType::small: out += std::to_string(r.*f.small); break;
            case StoredType::byte: out += std::to_string(r.*f.byte); break;
            case StoredType::whole: out += std::to_string(r.*f.whole); break;
            case StoredType::real: out += std::to_string(r.*f.real); break;
            case StoredType::text: out += r.*f.text; break;
            case StoredType::subclass:
                for (uint8_t b : r.*f.subclass) out += std::to_string(b) + ",";
                break;
        }
        // The separator keeps neighbours apart: without it 1 and 23 would read the same as 12 and
        // 3.
        out += '|';
    }
    return out;
}

// in selects both the fields and the push and decode calls; an ident starting with SPW adds the
// fields marked kOnlySpw.
struct LayoutCase {
    const char* what;
    uint8_t in;
    const char* ident;
};

// Every field of every layout comes back from its stored record as it went
// in: the push operations and the decoding walk the same table.
TEST(RecordLayout, EveryFieldOfEveryLayoutRoundTrips) {
    const LayoutCase cases[] = {
        {"waypoint", kInWaypoint, "HOME"},
        {"SPW waypoint", kInWaypoint, "SPW7"},
        {"route point", kInRoutePoint, "BEND"},
        {"SPW route point", kInRoutePoint, "SPW8"},
        {"proximity", kInProximity, "REEF"},
        {"track point", kInTrackPoint, ""},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_run_for_test();
        reset_record_details(current);
        CurrentRecord& r = current;
        r.ident = c.ident;
        r.comment = "note";
        // For the empty ident of the track point, compare sees "" against "SPW" and gives 0 as the
        // flag.
        r.spw_flag = r.ident.compare(0, 3, "SPW") == 0 ? 1 : 0;
        r.date_text = "Wed May 28 19:44:04 1997";
        r.latitude = 47.5;
        r.longitude = -122.25;
        r.lat_hemisphere = 'N';
        r.lon_hemisphere = 'W';
        fill_fields(c.in, 10);
        // Taken before the push, since a push may change current.
        const std::string expected = field_values(c.in);
        if (c.in == kInTrackPoint) {
            r.record_name = "T;0;;";
            push_track(current, stores);
        } else if (c.in == kInRoutePoint) {
            r.record_name = record_name_text('W', 0, r.ident, r.comment);
            // push_route files the point under route_number. The stores were just reset, so this
            // is the only route and routes.begin() finds it below.
            stores.in_route = true;
            stores.route_number = 1;
            push_route(current, stores);
        } else if (c.in == kInProximity) {
            r.record_name = record_name_text('P', 0, r.ident, r.comment);
            push_proximity(current, stores);
        } else {
            r.record_name = record_name_text('W', 0, r.ident, r.comment);
            push_waypoint(current, stores);
        }
        // The seeds lie 40 apart, so the first number is 11 when stored and 51 here; a number that
        // is not decoded keeps the wrong value.
        fill_fields(c.in, 50);  // the decoding must overwrite every field
        // Waypoints, proximity points and track points are decoded by their number, which starts
        // at 1; a route point is handed over as a pointer to its record.
        if (c.in == kInTrackPoint)
            decode_track_point(current, stores, 1, false);
        else if (c.in == kInRoutePoint)
            decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none,
                          &stores.routes.begin()->points[0]);
        else if (c.in == kInProximity)
            decode_record(current, stores, 1, DecodeKind::proximity, DecodeShift::none);
        else
            decode_record(current, stores, 1, DecodeKind::waypoint, DecodeShift::none);
        EXPECT_EQ(field_values(c.in), expected);
    }
}

}  // namespace
}  // namespace tesk
