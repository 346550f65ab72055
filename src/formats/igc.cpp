#include "formats/igc.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/output.h"
#include "base/io.h"
#include "base/version.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

// The IGC format requires an A record (the logger's manufacturer) as the first
// record of the file; XXX is the manufacturer code for other software, and
// readers such as GPSBabel refuse a file that does not begin with one.
constexpr const char* kManufacturerRecord = "AXXXtesk\n";

// Fix record position digits from a DMM text ("N47 36.2540", "W122 19.8930"):
// degrees, whole minutes, the first three decimals of the minutes (the fourth
// is dropped, not rounded), then the hemisphere letter.
std::string fix_position(std::string_view dmm, int degree_digits) {
    const char hemisphere = dmm.empty() ? ' ' : dmm[0];
    const std::size_t blank = dmm.find(' ');
    long degrees = 0, minutes = 0;
    std::string decimals;
    if (blank != std::string_view::npos) {
        degrees = leading_long(dmm.substr(1, blank - 1));
        const std::string_view minute_text = dmm.substr(blank + 1);
        minutes = leading_long(minute_text);
        if (const std::size_t dot = minute_text.find('.'); dot != std::string_view::npos)
            decimals = std::string(minute_text.substr(dot + 1, 3));
    }
    decimals.resize(3, '0');
    // Minutes printed as 60 belong to the next degree.
    if (minutes >= 60) {
        degrees += 1;
        minutes = 0;
        decimals = "000";
    }
    return format_text("%0*ld%02ld%s%c", degree_digits, degrees, minutes, decimals.c_str(), hemisphere);
}

// The GNSS altitude of a fix: five digits of whole metres, a minus sign
// taking the first digit below sea level; 00000 when the point has none.
std::string gnss_altitude() {
    if (!current.altitude_known) return "00000";
    long metres = std::lround(current.altitude);
    if (metres > 99999) metres = 99999;
    if (metres < -9999) metres = -9999;
    return metres < 0 ? format_text("-%04ld", -metres) : format_text("%05ld", metres);
}

// "B" hhmmss DDMMmmmN DDDMMmmmE "A", the pressure altitude (none: 00000) and
// the GNSS altitude: the fix is valid (A).
std::string fix_record() {
    const std::string latitude = fix_position(format_lat_dmm(current.latitude), 2);
    const std::string longitude = fix_position(format_lon_dmm(current.longitude), 3);
    return format_text("B%02d%02d%02d%s%sA00000%s", current.hour, current.minute, current.second,
                       latitude.c_str(), longitude.c_str(), gnss_altitude().c_str());
}

}  // namespace

void write_igc() {
    Output out;
    if (!open_output(out)) return;
    out.text(kManufacturerRecord);
    bool first = true;
    int32_t previous_day_number = 0;
    int previous_time_of_day = 0;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(i, false);  // also sets the calendar fields
        const int32_t point_day_number = day_number(current.month, current.day, current.year);
        const int time_of_day = (current.hour * 60 + current.minute) * 60 + current.second;
        // The date header holds the date of the first fix. A fix on the next
        // day at an earlier time of day is the usual crossing of midnight (UTC),
        // which IGC readers take from the falling time: a second date header
        // there would make them count the new day twice. Only other changes of
        // date, which the falling time cannot tell, get a new date header.
        const bool midnight_crossed =
            point_day_number == previous_day_number + 1 && time_of_day < previous_time_of_day;
        if (first || (point_day_number != previous_day_number && !midnight_crossed))
            out.print("HFDTE%02d%02d%02d\n", current.day, current.month, current.year % 100);
        first = false;
        previous_day_number = point_day_number;
        previous_time_of_day = time_of_day;
        out.print("%s\n", fix_record().c_str());
    }
    out.print("L   zevuz %s%s%s\n", kVersionMajor, kVersionMinor, kVersionPlatform);
    if (current.date_text.empty()) current.date_text = now_date_text();
    out.print("L   %s\n", current.date_text.c_str());
    out.close();
}

}  // namespace tesk
