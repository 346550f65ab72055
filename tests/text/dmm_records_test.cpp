// A track point or waypoint stored without its native line must be stored
// exactly as the line would store it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"
#include "text/text_reader.h"

namespace tesk {
namespace {

// Inputs for both ways of storing a track point. The format number, the segment flag and the mode
// are arguments of neither call: store() puts them into the shared state first.
struct TrackCase {
    const char* name;
    double latitude, longitude;
    std::string date;
    int format_number;
    bool new_segment;
    CoordinateMode mode;
};

// What one way of storing leaves behind: the stored records and the fields
// of the current record a later record or writer could see.
struct Stored {
    // Whole lists are copied, so a way that altered the point stored before the case, or added a
    // record too many, would differ here as well.
    std::vector<std::string> tracks, waypoints;
    bool stored, in_route;
    int route_point_index;
    std::string date_text, ident, comment, record_name;
    double latitude, longitude;
    char lat_hemisphere, lon_hemisphere;
    int symbol, display, month, day, year, hour, minute, second;
    // Compares the doubles exactly, with no tolerance. A field added to Stored joins the
    // comparison by itself, but stored_now() has to fill it: left at its initial zero it would
    // match on both sides and check nothing.
    bool operator==(const Stored&) const = default;
};

// Copies by value out of the globals, because the second way of storing starts with a reset and
// the first result has to outlive it.
Stored stored_now(bool stored) {
    const CurrentRecord& r = current;
    Stored s{};
    s.stored = stored;
    s.tracks = stores.tracks;
    s.waypoints = stores.waypoints;
    s.in_route = stores.in_route;
    s.route_point_index = stores.route_point_index;
    s.date_text = r.date_text;
    s.ident = r.ident;
    s.comment = r.comment;
    s.record_name = r.record_name;
    s.latitude = r.latitude;
    s.longitude = r.longitude;
    s.lat_hemisphere = r.lat_hemisphere;
    s.lon_hemisphere = r.lon_hemisphere;
    s.symbol = r.symbol;
    s.display = r.display;
    s.month = r.month;
    s.day = r.day;
    s.year = r.year;
    s.hour = r.hour;
    s.minute = r.minute;
    s.second = r.second;
    return s;
}

// Each case stored both ways leaves the same behind.
template <typename Case, std::size_t N>
void expect_fast_as_line(const Case (&cases)[N], Stored (*store_case)(const Case&, bool)) {
    ::setenv("TESK_NOW", "946728000", 1);  // the date of a line without one
    // TESK_NOW stays fixed for the whole loop. With a running clock, a case with an empty date
    // could get two dates a second apart and differ without cause.
    for (const Case& c : cases) {
        const Stored line = store_case(c, true);
        const Stored fast = store_case(c, false);
        // Both lists are checked on their own because a failure then prints the differing records;
        // the check of the whole struct reports only false and the case name.
        EXPECT_EQ(fast.tracks, line.tracks) << c.name;
        EXPECT_EQ(fast.waypoints, line.waypoints) << c.name;
        EXPECT_TRUE(fast == line) << c.name;
    }
    ::unsetenv("TESK_NOW");
}

Stored store(const TrackCase& c, bool through_line) {
    reset_run_for_test();
    coordinates.mode = c.mode;
    // A point before it, so that the case is not only a first point.
    store_line(current, stores, "T  N01 00.0000 E001 00.0000 Wed May 28 19:44:04 1997", PositionShift::none);
    if (c.new_segment) store_line(current, stores, kNewTrackStartLine, PositionShift::none);
    // Set after the lines above are stored, so that nothing they leave in current replaces the
    // values of the case.
    current.format_number = static_cast<int16_t>(c.format_number);
    // Marks of an earlier record: if one way clears or keeps these texts and the other does not,
    // the snapshots differ.
    current.ident = "OLD";
    current.comment = "OLD";
    bool stored;
    if (through_line) {
        std::string line = "T  ";
        // Text form rounds the number: -1e-9 degrees is 0.00000006 minutes, zero in four decimals
        // though the sign was negative. The direct call has to arrive at the same value and
        // hemisphere letter.
        line += format_lat_dmm(current, c.latitude);
        line += ' ';
        line += format_lon_dmm(current, c.longitude);
        line += ' ';
        line += c.date;
        // An empty date leaves the separating blank at the end of the line, and the date ending in
        // "20  " leaves two more. The direct call gets that date with its blanks still on.
        trim_blanks(line);
        stored = store_line(current, stores, line, PositionShift::none);
    } else {
        stored = store_dmm_track_point(current, stores, c.latitude, c.longitude, c.date);
    }
    return stored_now(stored);
}

TEST(DmmTrackPoint, StoresWhatItsNativeLineStores) {
    const std::string date = "Sat Jan 01 12:34:56 2000";
    const TrackCase cases[] = {
        {"ordinary", 47.604233, -122.33155, date, 0, false, CoordinateMode::DMM},
        {"southern and eastern", -33.8688, 151.2093, date, 0, false, CoordinateMode::DMM},
        {"rounds to minus zero", -1e-9, -1e-9, date, 0, false, CoordinateMode::DMM},
        {"minutes carry", 47 + 59.99995 / 60, -(179 + 59.99996 / 60), date, 0, false, CoordinateMode::DMM},
        {"poles and date line", -90, 180, date, 0, false, CoordinateMode::DMM},
        {"after a segment start", 1.5, 2.5, date, 0, true, CoordinateMode::DMM},
        {"format number", 1.5, 2.5, date, 7, false, CoordinateMode::DMM},
        {"date of another year", 1.5, 2.5, "Mon Feb 29 23:59:59 2016", 0, false, CoordinateMode::DMM},
        {"empty date", 1.5, 2.5, "", 0, false, CoordinateMode::DMM},
        {"short date", 1.5, 2.5, "Jan 01 2000", 0, false, CoordinateMode::DMM},
        {"date with blanks at its end", 1.5, 2.5, "Sat Jan 01 12:34:56 20  ", 0, false, CoordinateMode::DMM},
        {"date with field marks", 1.5, 2.5, "Sat Jan;01 12:34:56!2000", 0, false, CoordinateMode::DMM},
        {"long date", 1.5, 2.5, date + " and more", 0, false, CoordinateMode::DMM},
        {"other coordinate mode", 1.5, 2.5, date, 0, false, CoordinateMode::DMS},
    };
    expect_fast_as_line(cases, store);
}

struct WaypointCase {
    const char* name;
    double latitude, longitude;
    std::string ident, date, comment;
    int symbol, display;
    bool in_route;
    // Last and with a default, so that only the row for the other mode has to name it.
    CoordinateMode mode = CoordinateMode::DMM;
};

Stored store_waypoint(const WaypointCase& c, bool through_line) {
    reset_run_for_test();
    coordinates.mode = c.mode;
    // The R line puts the stores into a route before the waypoint comes; in_route and
    // route_point_index in the snapshot then tell whether both ways leave the route in the same
    // state.
    if (c.in_route) store_line(current, stores, "R  03 ROUTE", PositionShift::none);
    reset_record_details(current);
    bool stored;
    if (through_line) {
        std::string line = "W  ";
        // Three characters, 15 ident columns and a blank put the position at index 19. c_str()
        // ends the ident at its first NUL, so "AB\0CD" enters the line as AB.
        append_padded(line, c.ident.c_str(), 15, true);
        line += ' ';
        line += format_lat_dmm(current, c.latitude);
        line += ' ';
        line += format_lon_dmm(current, c.longitude);
        line += ' ';
        line += c.date.c_str();
        line += ' ';
        line += c.comment.c_str();
        line += ';';
        append_int(line, c.symbol);
        line += ';';
        append_int(line, c.display);
        stored = store_line(current, stores, line, PositionShift::none);
    } else {
        // Gets the texts whole, with any NUL, surplus blanks or ';' still in them, so the cuts
        // that building and reading a line make have to happen inside this call.
        stored = store_dmm_waypoint(current, stores, c.latitude, c.longitude, c.ident, c.date, c.comment, c.symbol,
                                    c.display);
    }
    return stored_now(stored);
}

TEST(DmmWaypoint, StoresWhatItsNativeLineStores) {
    const std::string date = "Sat Jan 01 12:34:56 2000";
    const std::string long_comment(60, 'C');
    // The strings with a NUL need their length spelled out, or the constructor would stop at the
    // NUL. In the row with a blank at the cut, 39 letters put blanks at places 40 and 41 and the D
    // at 42.
    const WaypointCase cases[] = {
        {"ordinary", 47.604233, -122.33155, "SEATTLE", date, "SPACE NEEDLE", 18, 1, false},
        {"southern and eastern", -33.8688, 151.2093, "SYDNEY", date, "", 0, 0, false},
        {"minutes carry", 47 + 59.99995 / 60, -(179 + 59.99996 / 60), "CARRY", date, "X", 1, 2, false},
        {"poles and date line", -90, 180, "POLE", date, "", 0, 1, false},
        {"full-width ident", 1.5, 2.5, "ABCDEFGHIJKLMNO", date, "A", 3, 4, false},
        {"ident beyond the columns", 1.5, 2.5, "ABCDEFGHIJKLMNOPQ", date, "A", 3, 4, false},
        {"blank texts", 1.5, 2.5, "  A  ", date, "  B  ", 3, 4, false},
        {"NUL ends a text", 1.5, 2.5, std::string("AB\0CD", 5), date, std::string("EF \0GH", 6), 3, 4, false},
        {"comment cut where a line cuts it", 1.5, 2.5, "LONG", date, long_comment, 3, 4, false},
        {"comment with blank at the cut", 1.5, 2.5, "CUT", date, std::string(39, 'C') + "  D", 3, 4, false},
        {"field marks in the texts", 1.5, 2.5, "A;B", date, "C;5", 3, 4, false},
        {"numbers beyond 16 bits", 1.5, 2.5, "BIG", date, "", 70000, -70000, false},
        {"short date", 1.5, 2.5, "SHORT", "Jan 01 2000", "A", 3, 4, false},
        {"empty date", 1.5, 2.5, "EMPTY", "", "A", 3, 4, false},
        {"date with field marks", 1.5, 2.5, "MARKS", "Sat Jan;01 12:34:56!2000", "A", 3, 4, false},
        {"route point", 1.5, 2.5, "ROUTEPT", date, "A", 3, 4, true},
        {"other coordinate mode", 1.5, 2.5, "DMS", date, "A", 3, 4, false, CoordinateMode::DMS},
    };
    expect_fast_as_line(cases, store_waypoint);
}

}  // namespace
}  // namespace tesk
