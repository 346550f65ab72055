/*
 * Turns comma-separated lines into the store's native text lines and prints the store back in the
 * same layout. Reading goes line by line: the first letter picks the record kind, the position is
 * read into the session's current record and shifted to WGS-84 there, the other fields are
 * checked, and only then does the record go to the store. The datum line takes the same way into
 * the store and has to precede the positions that depend on it. Writing decodes stored records
 * into that same current record, on the selected datum, and prints them from there.
 */
#include "formats/csv.h"

#include <string>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "base/settings.h"
#include "formats/ozi_common.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "geo/utm.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

// Width of the ident column in the native W line ("%-15s" below); a longer ident would push the
// position out of its column.
constexpr std::size_t kIdentLength = 15;
constexpr int kLastUtmZone = 60;


// The position that starts at field n of a line: read into the current
// record (converted to WGS-84), with the number of the field after it, or the
// reason why the line holds no usable position.
struct PositionRead {
    // Meaningful only while error is null. The error returns leave it at 0, so callers test error
    // before using it as a field number.
    std::size_t next = 0;
    const char* error = nullptr;
};

PositionRead read_position(CurrentRecord& current, const CommaFields& fields, std::size_t n) {
    CurrentRecord& r = current;
    const std::string& first = fields.field(n);
    // The length of the first field alone picks the form: "33" opens a UTM position of four
    // fields, "48.13743000" is a latitude with a longitude after it. The writer prints eight
    // decimals, so its own latitudes are longer than two characters.
    if (first.size() == 2) {
        // UTM: zone digits, band letter, easting, northing (on the file's datum).
        std::string band_field = fields.field(n + 1);
        trim_blanks(band_field);
        const char band = band_field.empty() ? '\0' : band_field[0];
        if (!is_integer_text(first) || band_field.size() != 1 || band < 'A' || band > 'Z')
            return {0, "UTM zone not valid"};
        const long zone = leading_long(first);
        // Two digits can still say 61 to 99, which are no UTM zones.
        if (zone < 0 || zone > kLastUtmZone) return {0, "UTM zone not valid"};
        const std::string& easting = fields.field(n + 2);
        const std::string& northing = fields.field(n + 3);
        if (!is_decimal_text(easting) || !is_decimal_text(northing)) return {0, "position not a number"};
        // Easting and northing are on the file's datum, so its ellipsoid is used here; the move to
        // WGS-84 follows below for both forms.
        const Ellipsoid ellipsoid{datum_pair.input.a, datum_pair.input.f};
        // Bands up to M lie south of the equator, N and later ones north of it; the letter serves
        // only to tell the hemisphere.
        const GeoPosition p = utm_inverse(static_cast<int>(zone), band <= 'M', leading_double(easting),
                                          leading_double(northing), ellipsoid);
        r.latitude = p.latitude;
        r.longitude = p.longitude;
        n += 4;
    } else {
        if (!is_decimal_text(first) || !is_decimal_text(fields.field(n + 1))) return {0, "position not a number"};
        r.latitude = leading_double(first);
        r.longitude = leading_double(fields.field(n + 1));
        n += 2;
    }
    // Checked before the shift so that only real coordinates are converted, and once more after
    // it, as the shift can carry a point at the edge out of range.
    if (!position_valid(r.latitude, r.longitude)) return {0, "position out of range"};
    set_hemispheres(current);
    shift_input_to_wgs84(current);
    // The shift has changed the coordinates behind r, so the hemispheres are set again to go with
    // the WGS-84 values.
    set_hemispheres(current);
    if (!position_valid(r.latitude, r.longitude)) return {0, "position out of range"};
    return {n, nullptr};
}

// The six date fields from field n on: each empty or a whole number.
const char* date_problem(const CommaFields& fields, std::size_t n) {
    // Stops at the first bad field. Callers run this before read_date, which takes the fields
    // without checking that they are numbers.
    for (std::size_t i = 0; i < 6; ++i)
        if (const char* why = first_bad_number({{fields.field(n + i), false, "date not a number"}})) return why;
    return nullptr;
}

// Month, day, year, hour, minute and second from field n on, as a date text;
// the time of reading when they are missing or no date (the record then has
// no time of its own).
std::string read_date(CurrentRecord& current, const CommaFields& fields, std::size_t n,
                      const std::string& time_of_reading) {
    long v[6];
    for (std::size_t i = 0; i < 6; ++i) v[i] = leading_long(fields.field(n + i));
    current.extras.no_time = !calendar_fields_valid(v[0], v[1], v[2], v[3], v[4], v[5]);
    if (current.extras.no_time) return time_of_reading;
    // The day goes first here, but the file has the month first: fields 5,18,2017 give v[0] = 5
    // and v[1] = 18 and are passed as 18, 5, 2017.
    return date_text_of(static_cast<int>(v[1]), static_cast<int>(v[0]), static_cast<int>(v[2]),
                        static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]));
}

std::string text_field(const std::string& field) {
    // Commas come back first, undoing comma_safe of the writer. Semicolons need care because the
    // native W line uses them to part the comment from symbol and display.
    std::string text = semicolon_safe(restore_commas(field));
    trim_blanks(text);
    return text;
}

// The position of the current record (already on the selected datum) as the
// writer puts it: two or four fields, each followed by a comma.
std::string position_fields(CurrentRecord& current) {
    const CurrentRecord& r = current;
    if (!settings.utm_output) return format_text("%3.8lf,%3.8lf,", r.latitude, r.longitude);
    const Ellipsoid ellipsoid{datum_pair.selected.a, datum_pair.selected.f};
    const UtmPosition utm = utm_forward(r.latitude, r.longitude, ellipsoid);
    // A zone text of fewer than three characters is filled up with '0' instead of being read past
    // its end.
    auto at = [&utm](std::size_t i) { return i < utm.zone_text.size() ? utm.zone_text[i] : '0'; };
    // Zone text "33U" gives "33,U,easting,northing,". The two digits stand alone in the first
    // field, which is how read_position recognises UTM.
    return format_text("%c%c,%c,%.4lf,%.3lf,", at(0), at(1), at(2), utm.easting, utm.northing);
}

// A W line: ident, position, date, comment, symbol and display.
void read_csv_waypoint(CurrentRecord& current, Stores& stores, const CommaFields& fields, long number,
                       const std::string& time_of_reading) {
    CurrentRecord& r = current;
    std::string ident = text_field(fields.field(2));
    if (ident.size() > kIdentLength) ident.resize(kIdentLength);
    // Fields count from 1, the W itself. A latitude/longitude position fills 3 and 4, so next is 5
    // and the symbol is field 12; a UTM position fills 3 to 6, so next is 7 and the symbol is
    // field 14.
    const PositionRead position = read_position(current, fields, 3);
    if (position.error) {
        skip_line(number, position.error);
        return;
    }
    const std::size_t next = position.next;
    const char* why = date_problem(fields, next);
    if (!why)
        why = first_bad_number({{fields.field(next + 7), false, "symbol not a number"},
                                {fields.field(next + 8), false, "display not a number"}});
    if (why) {
        skip_line(number, why);
        return;
    }
    const std::string date = read_date(current, fields, next, time_of_reading);
    const std::string comment = text_field(fields.field(next + 6));
    const long symbol = leading_long(fields.field(next + 7));
    const long display = leading_long(fields.field(next + 8));
    const std::string native = format_text(
        "W  %-15s %s %s %s %s;%d;%d", ident.c_str(), format_lat_dmm(current, r.latitude),
        format_lon_dmm(current, r.longitude), date.c_str(), comment.c_str(), static_cast<int>(symbol),
        static_cast<int>(display));
    // Counted only after the last check, so a skipped line adds nothing to the total.
    ++stores.records_read;
    // read_position has already converted the position to WGS-84; a second shift here would move
    // the point.
    store_line(current, stores, native, PositionShift::none);
}

// An I line: an icon's position and symbol.
void read_csv_icon(CurrentRecord& current, Stores& stores, const CommaFields& fields, long number) {
    CurrentRecord& r = current;
    const PositionRead position = read_position(current, fields, 3);
    const char* why = position.error;
    // Looked at only when the position was good, since next is 0 otherwise.
    if (!why) why = first_bad_number({{fields.field(position.next), false, "symbol not a number"}});
    if (why) {
        skip_line(number, why);
        return;
    }
    const long symbol = leading_long(fields.field(position.next));
    ++stores.records_read;
    store_line(current, stores,
               format_text("I  %s %s ;%5d", format_lat_dmm(current, r.latitude),
                           format_lon_dmm(current, r.longitude), static_cast<int>(symbol)),
               PositionShift::none);
}

// An N or T line: a track point; a segment start on a skipped point passes
// to the next point.
void read_csv_track_point(CurrentRecord& current, Stores& stores, const CommaFields& fields, long number,
                          const std::string& time_of_reading, bool& segment_pending) {
    CurrentRecord& r = current;
    const PositionRead position = read_position(current, fields, 3);
    const char* why = position.error;
    if (!why) why = date_problem(fields, position.next);
    if (why) {
        // Leaves before segment_pending is touched: after a bad N line the next good T line still
        // opens the segment.
        skip_line(number, why);
        return;
    }
    const std::string date = read_date(current, fields, position.next, time_of_reading);
    store_track_point(current, stores, r.latitude, r.longitude, date, segment_pending);
}

}  // namespace

void read_csv(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    // Taken once, so that undated records of one file share the same time.
    const std::string time_of_reading = now_date_text(current);
    bool segment_pending = false;
    std::string raw;
    long number = 0;
    for (LineRead got; (got = read_whole_line(run.input_file, raw)) != LineRead::end;) {
        // Counts too long, empty and unknown lines as well, so that reported numbers agree with
        // the lines of the file.
        ++number;
        reset_record_details(current);
        if (got == LineRead::too_long) {
            report_skipped("line", number, kLineTooLong);
            continue;
        }
        const std::string line = prepare_upper_line(raw);
        if (line.empty()) continue;
        const CommaFields fields(line);
        switch (line[0]) {
            // The first letter is enough: "Datum:,WGS 84" is handed on as "D  WGS 84".
            case 'D': store_line(current, stores, "D  " + fields.field(2), PositionShift::none); break;
            case 'W': read_csv_waypoint(current, stores, fields, number, time_of_reading); break;
            case 'I': read_csv_icon(current, stores, fields, number); break;
            case 'N':
                segment_pending = true;
                read_csv_track_point(current, stores, fields, number, time_of_reading, segment_pending);
                break;
            case 'T': read_csv_track_point(current, stores, fields, number, time_of_reading, segment_pending); break;
            default: break;
        }
    }
}

void write_csv(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    CurrentRecord& r = current;
    // Comes first because the reader needs the datum before it meets a position.
    out.print("Datum:,%s\n", datum_pair.selected.name.c_str());
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        // Decoding moves the position to the selected datum, which position_fields expects and the
        // datum line has announced.
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::to_selected_datum);
        parse_date_text(current, r.date_text);
        // No comma stands between position and month in the format, because position_fields ends
        // its text with one.
        out.print("%c,%s,%s%d,%d,%d,%d,%d,%d,%s,%d,%d\n", 'W', comma_safe(r.ident).c_str(),
                  position_fields(current).c_str(),
                  r.month, r.day, r.year, r.hour, r.minute, r.second, comma_safe(r.comment).c_str(), r.symbol,
                  r.display);
    }
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, true);
        parse_date_text(current, r.date_text);
        // The empty second field stands where a waypoint has its ident, so the position starts at
        // field 3 as read_csv_track_point expects.
        out.print("%c,%s,%s%d,%d,%d,%d,%d,%d\n", r.segment_start ? 'N' : r.record_type, "",
                  position_fields(current).c_str(),
                  r.month, r.day, r.year, r.hour, r.minute, r.second);
    }
    for (long i = 1; i <= stores.icon_count(); ++i) {
        decode_icon(current, stores, i, true);
        out.print("%c,%s,%s%d\n", 'I', "", position_fields(current).c_str(), r.symbol);
    }
    out.close();
}

}  // namespace tesk
