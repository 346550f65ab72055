#include "formats/g64.h"

#include <cmath>
#include <string>

#include "base/output.h"
#include "base/io.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

// The listing's degree sign is the single byte 176 (the degree sign of the
// Latin-1 and Windows code pages).
constexpr char kDegreeSign = static_cast<char>(176);

// "DDD°MM.MMM'H": whole degrees of the absolute value (digits as wide as given),
// its minutes with three decimals, an apostrophe and the hemisphere letter.
std::string angle_text(double value, int degree_digits, char hemisphere) {
    const double magnitude = std::fabs(value);
    double degrees = std::floor(magnitude);
    std::string minutes = format_text("%06.3f", (magnitude - degrees) * 60.0);
    // Minutes that round up to 60 belong to the next degree.
    if (minutes.compare(0, 2, "60") == 0) {
        degrees += 1;
        minutes = "00.000";
    }
    return format_text("%0*d%c%s'%c", degree_digits, static_cast<int>(degrees), kDegreeSign, minutes.c_str(),
                       hemisphere);
}

// Position and time of the current record: "047°30.000'N 122°15.000'W 00-03-07 14:05"
// (the year in two digits, as the date fields of the format have it).
std::string position_and_time() {
    const CurrentRecord& r = current;
    return format_text("%s %s %02d-%02d-%02d %02d:%02d", angle_text(r.latitude, 3, r.lat_hemisphere).c_str(),
                       angle_text(r.longitude, 3, r.lon_hemisphere).c_str(), r.year % 100, r.month, r.day, r.hour,
                       r.minute);
}

// A waypoint line without its line end: ident padded to 6 (never cut), the
// position and time, the comment padded to 16.
std::string waypoint_line() {
    parse_date_text(current.date_text);
    return format_text("%-6s %s %-16s", current.ident.c_str(), position_and_time().c_str(), current.comment.c_str());
}

}  // namespace

void write_listing(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        out.print("%s\n", waypoint_line().c_str());
    }
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(i, false);  // also sets the calendar fields
        out.print("%s\n", position_and_time().c_str());
    }
    // Every route number the store holds is listed, 99 included.
    for (const StoredRoute& stored_route : stores.routes) {
        const int r = stored_route.number;
        // Only a route's first slot carries the route name.
        if (stored_route.point(1).empty()) current.route_name.clear();
        for (long k = 1; k <= stored_route.slots(); ++k) {
            const std::string& slot = stored_route.point(k);
            if (slot.empty()) continue;
            decode_record(r, k == 1 ? DecodeKind::first_route_point : DecodeKind::route_point, DecodeShift::none, &slot);
            out.print("%02d %s %-20s\n", r, waypoint_line().c_str(), current.route_name.c_str());
        }
    }
    out.close();
}

}  // namespace tesk
