/*
 * Converts waypoint text lines and fixed-size binary track records to and from the program's
 * stores. The text reader cuts a line into strings, checks them, rebuilds them as one native
 * waypoint line and hands that to store_line; the track reader passes its decoded numbers straight
 * to store_track_point. Both writers walk the store from index 1, decode an entry into the
 * session's current record and only then parse its date text, because the output is built from
 * that shared record. A line or record with a bad position is skipped and reading goes on.
 */
#include "formats/fugawi.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/output.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "formats/ozi_common.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;
constexpr std::size_t kCommentLength = 40;
// Three 8-byte doubles, a 4-byte integer and one flag byte: 24 + 4 + 1. The reads in read_trk and
// the puts in write_trk must keep adding up to this.
constexpr std::size_t kTrkRecordSize = 29;
constexpr double kTrkDayOfUnixEpoch = 719163.0;
// Fills the integer field of each record written; read_trk steps over that field without testing
// it.
constexpr int32_t kTrkConstant = -10000000;
// Day values of 0001-01-01 and 10000-01-01: outside them a record's time is not a date.
constexpr double kTrkFirstDay = 1.0;
constexpr double kTrkDayOfYear10000 = 3652060.0;

// The text of a field cut at the next delimiter of the splitter, or "".
std::string next_field(FieldSplitter& split, const char* delimiters) {
    // The splitter gives null when no field is left, and a std::string must not be built from
    // null.
    const char* field = split.next(delimiters);
    return field ? std::string(field) : std::string();
}

}  // namespace

std::string fwp_number(double value) {
    // Zeros become blanks so that trimming removes just the outer ones, then the inner ones are
    // restored: 105.050000 turns into "1 5. 5", then "105.05". A minus sign shields the zero after
    // it, so -0.5 stays "-0.5".
    std::string text = format_text("%lf", value);
    for (char& c : text)
        if (c == '0') c = ' ';
    trim_blanks(text);
    for (char& c : text)
        if (c == ' ') c = '0';
    return text;
}

double trk_day_value(int64_t unix_seconds) {
    // Noon on 1970-01-01 is 43200 seconds, half a day, and gives 719163.5.
    return static_cast<double>(unix_seconds) * (1.0 / 86400.0) + kTrkDayOfUnixEpoch;
}

namespace {

// One line of an .FWP file cut into its parts: ident, the comment with its
// symbol and display pieces, and the position fields.
struct FwpLine {
    std::string ident, details, latitude, longitude, date;
};

FwpLine split_fwp_line(std::string text) {
    FwpLine parts;
    FieldSplitter split(text.data());
    parts.ident = next_field(split, ",");
    parts.details = next_field(split, ",");
    // Only "!" ends this piece, so it keeps its commas and is split again below; text from a "!"
    // on is dropped.
    std::string position = next_field(split, "!");
    FieldSplitter numbers(position.data());
    parts.latitude = next_field(numbers, ",");
    parts.longitude = next_field(numbers, ",");
    parts.date = next_field(numbers, ",");
    return parts;
}

// The date column, "M/DD/YY h:mm:ss AM" on a 12-hour clock, as a date text.
// Two-digit years from 70 on are 19YY, below it 20YY; three digits are the
// year - 1900 that earlier versions of this program wrote (124 for 2024).
bool fwp_date_text(const std::string& column, std::string& date_text) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char half[3] = {};
    int used = 0;
    // The M of AM or PM and the %n are not in the count of 7. Without the M, used stays 0 and
    // fails the length test, as does text left over after the time.
    if (std::sscanf(column.c_str(), " %d/%d/%d %d:%d:%d %1[AaPp]%*1[Mm] %n", &month, &day, &year, &hour, &minute,
                    &second, half, &used) != 7 ||
        static_cast<std::size_t>(used) != column.size())
        return false;
    if (year < 0 || year > 999 || hour < 1 || hour > 12 || minute > 59 || second > 59 || minute < 0 || second < 0)
        return false;
    year += year >= 100 ? 1900 : year >= 70 ? 1900 : 2000;
    if (!date_exists(day, month, year)) return false;
    // 12 becomes 0 before the afternoon is added: 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13.
    hour %= 12;
    if (half[0] == 'P' || half[0] == 'p') hour += 12;
    date_text = date_text_of(day, month, year, hour, minute, second);
    return true;
}

}  // namespace

bool fwp_line_is_record(std::string line) {
    // The same clean-up and split as in read_fwp, so detection judges a line by the fields the
    // reader will see.
    strip_newlines(line);
    trim_blanks(line);
    const FwpLine parts = split_fwp_line(line);
    if (!is_decimal_text(parts.latitude) || !is_decimal_text(parts.longitude)) return false;
    return position_valid(leading_double(parts.latitude), leading_double(parts.longitude));
}

void read_fwp(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    CurrentRecord& r = current;
    // A waypoint whose date column does not parse carries the file's time,
    // which opening the input set.
    const std::string file_time = r.date_text;
    std::string date_text;
    std::string line;
    long number = 0;
    for (LineRead got; (got = read_whole_line(run.input_file, line)) != LineRead::end;) {
        // Counts blank and overlong lines too, so that messages name the line's real place in the
        // file.
        ++number;
        reset_record_details();
        if (got == LineRead::too_long) {
            report_skipped("line", number, kLineTooLong);
            continue;
        }
        strip_newlines(line);
        trim_blanks(line);
        if (line.empty()) continue;
        ++stores.records_read;

        const FwpLine parts = split_fwp_line(line);
        // Commas come back only after the split, where they can no longer be taken for delimiters.
        std::string ident = semicolon_safe(restore_commas(parts.ident));
        trim_blanks(ident);
        // Cut to the width that %-15s pads to below, so the fields after the ident start at a
        // fixed column.
        if (ident.size() > kIdentLength) ident.resize(kIdentLength);

        int symbol = settings.default_garmin_symbol;
        int display = 1;
        std::string comment = " ";
        std::string details = parts.details;
        FieldSplitter pieces(details.data());
        const char* comment_piece = pieces.next(";");
        // A piece is asked for only when the one before it exists; a null leaves the default
        // symbol or display in place.
        const char* symbol_piece = comment_piece ? pieces.next(";") : nullptr;
        const char* display_piece = symbol_piece ? pieces.next(";") : nullptr;
        if (comment_piece) {
            comment = restore_commas(comment_piece);
            if (comment.size() > kCommentLength) comment.resize(kCommentLength);
            if (symbol_piece) symbol = static_cast<int>(leading_long(symbol_piece));
            if (display_piece) display = static_cast<int>(leading_long(display_piece));
        }

        // Must precede the building of the native line, which takes the position from the current
        // record.
        if (!take_position(parts.latitude, parts.longitude, number)) continue;
        // The numbers were converted above without a check, but a line with a bad one is dropped
        // here before anything is stored.
        if (const char* why =
                first_bad_number({{symbol_piece ? symbol_piece : "", false, "symbol not a number"},
                                  {display_piece ? display_piece : "", false, "display not a number"}})) {
            skip_line(number, why);
            continue;
        }
        // Without a date of its own the waypoint has no time: the file's stands in.
        r.extras.no_time = !fwp_date_text(parts.date, date_text);
        const std::string native =
            format_text("%c  %-15s %s %s %s %s;%d;%d", 'W', ident.c_str(), format_lat_dmm(r.latitude),
                        format_lon_dmm(r.longitude), r.extras.no_time ? file_time.c_str() : date_text.c_str(),
                        comment.c_str(), symbol, display);
        store_line(native, PositionShift::none);
    }
}

void write_fwp(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    CurrentRecord& r = current;
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        parse_date_text(r.date_text);
        // A 12-hour clock: midnight is 12 AM, noon 12 PM, 13:00 1 PM.
        const int hour12 = r.hour % 12 == 0 ? 12 : r.hour % 12;
        const char* half = r.hour >= 12 ? "PM" : "AM";
        // For 13:05:09 on 7 March 2024 the date column is "3/07/24 1:05:09 PM". With two year
        // digits, only 1970 to 2069 read back as the same year.
        out.print("%s,%s;%d;%d,%s,%s,%d/%02d/%02d %d:%02d:%02d %s\n", comma_safe(r.ident).c_str(),
                  comma_safe(r.comment).c_str(), r.symbol, r.display, fwp_number(r.latitude).c_str(),
                  fwp_number(r.longitude).c_str(), r.month, r.day, r.year % 100, hour12, r.minute, r.second, half);
    }
    out.close();
}

void read_trk(Session& session) {
    CurrentRecord& current = session.record;
    // Taken once, so all points without a valid date share the same time.
    const std::string time_of_reading = now_date_text();
    uint8_t record[kTrkRecordSize];
    long number = 0;
    bool segment_pending = false;
    for (;;) {
        const std::size_t got = std::fread(record, 1, kTrkRecordSize, run.input_file);
        if (got < kTrkRecordSize) {
            if (got > 0)
                report_damaged_input("Incomplete last record (%zu of %zu bytes) ignored in '%s'\n", got,
                             kTrkRecordSize, run.input_path.c_str());
            break;
        }
        ++number;
        reset_record_details();
        ByteReader bytes(record, kTrkRecordSize);
        double latitude = 0, longitude = 0, day = 0;
        int32_t constant = 0;
        uint8_t segment = 0;
        bytes.f64le(latitude);
        bytes.f64le(longitude);
        bytes.f64le(day);
        bytes.i32le(constant);
        bytes.u8(segment);
        // Noted before the position check, so that a start flag on a rejected record is not lost.
        if (segment == 1) segment_pending = true;
        if (!record_position_valid(latitude, longitude)) {
            // A segment start on a skipped record passes to the next one.
            count_skipped_record();
            continue;
        }

        std::string date;
        // The range is tested in negated form, so a NaN day, which fails both comparisons, also
        // counts as no time and never reaches day_count_to_text.
        current.extras.no_time =
            !(day >= kTrkFirstDay && day < kTrkDayOfYear10000) || !day_count_to_text(day, kTrkDayOfUnixEpoch, date);
        if (current.extras.no_time) date = time_of_reading;

        store_track_point(latitude, longitude, date, segment_pending);
    }
}

void write_trk(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    CurrentRecord& r = current;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(i, false);
        parse_date_text(r.date_text);
        out.put_f64le(r.latitude);
        out.put_f64le(r.longitude);
        // unix_seconds_of_fields takes no argument and relies on the date text having been parsed
        // just before.
        out.put_f64le(trk_day_value(unix_seconds_of_fields()));
        out.put_i32le(kTrkConstant);
        // Any letter but 'T' is written as 1, the value read_trk takes for the start of a segment.
        out.put_u8(track_record_letter() != 'T' ? 1 : 0);
    }
    out.close();
}

}  // namespace tesk
