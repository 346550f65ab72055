// A track point stored without its native line must be stored exactly as the
// line would store it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_state.h"
#include "text/text_reader.h"

namespace tesk {
namespace {

// The last three fields describe the state before the point is stored; only the position and the
// date are passed on to the storing call.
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
    // Holds the point stored ahead of the case too, so a change to that one is noticed.
    std::vector<std::string> tracks;
    bool stored;
    std::string date_text, ident, comment, record_name;
    double latitude, longitude;
    char lat_hemisphere, lon_hemisphere;
    int month, day, year, hour, minute, second;
    bool operator==(const Stored&) const = default;
};

// Runs one case from a fresh reset and returns copies, so the result of the first way survives the
// reset made for the second.
Stored store(const TrackCase& c, bool through_line) {
    reset_run_for_test();
    coordinates.mode = c.mode;
    // A point before it, so that the case is not only a first point.
    store_line("T  N01 00.0000 E001 00.0000 Wed May 28 19:44:04 1997", PositionShift::none);
    if (c.new_segment) store_line(kNewTrackStartLine, PositionShift::none);
    // These three assignments follow the stored lines, which work on the same current record and
    // could overwrite them.
    current.format_number = static_cast<int16_t>(c.format_number);
    current.ident = "OLD";
    current.comment = "OLD";
    // Value initialisation zeroes the numbers, so no indeterminate value can enter the comparison.
    Stored s{};
    if (through_line) {
        std::string line = "T  ";
        line += format_lat_dmm(c.latitude);
        line += ' ';
        line += format_lon_dmm(c.longitude);
        line += ' ';
        line += c.date;
        // With an empty date the line would otherwise end in the blank that separates position and
        // date.
        trim_blanks(line);
        s.stored = store_line(line, PositionShift::none);
    } else {
        // Takes the unrounded degrees, while the line above carries minutes as text; equal
        // snapshots therefore need the same rounding here.
        s.stored = store_dmm_track_point(c.latitude, c.longitude, c.date);
    }
    const CurrentRecord& r = current;
    s.tracks = stores.tracks;
    s.date_text = r.date_text;
    s.ident = r.ident;
    s.comment = r.comment;
    s.record_name = r.record_name;
    s.latitude = r.latitude;
    s.longitude = r.longitude;
    s.lat_hemisphere = r.lat_hemisphere;
    s.lon_hemisphere = r.lon_hemisphere;
    s.month = r.month;
    s.day = r.day;
    s.year = r.year;
    s.hour = r.hour;
    s.minute = r.minute;
    s.second = r.second;
    return s;
}

TEST(DmmTrackPoint, StoresWhatItsNativeLineStores) {
    const std::string date = "Sat Jan 01 12:34:56 2000";
    // The carry row lies just below whole degrees: 59.99996 minutes round to 60.0000 in four
    // decimals, which takes 179 degrees to 180. The short, blank-ended and overlong dates vary the
    // 24 characters of the usual date text.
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
    ::setenv("TESK_NOW", "946728000", 1);  // the date of a line without one
    // The environment is set once around both passes, so an empty date resolves to the same time
    // in each.
    for (const TrackCase& c : cases) {
        const Stored line = store(c, true);
        const Stored fast = store(c, false);
        // Printed separately, since the struct comparison below cannot show which record differs.
        EXPECT_EQ(fast.tracks, line.tracks) << c.name;
        EXPECT_TRUE(fast == line) << c.name;
    }
    ::unsetenv("TESK_NOW");
}

}  // namespace
}  // namespace tesk
