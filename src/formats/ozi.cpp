#include "formats/ozi.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "base/charset.h"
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
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"
#include "text/text_reader.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;
constexpr std::size_t kCommentLength = 80;  // what the working record's comment keeps
constexpr std::size_t kRouteNameLength = 254;  // route names are kept whole

// Event colours as OziExplorer writes them (red in the low byte), by the
// colour code of the record: black, red, blue, green, yellow.
constexpr long kEventColors[] = {0, 255, 16711680, 32768, 65535};

// Where the waypoint fields stand on a waypoint line and on a route point line.
struct WaypointColumns {
    std::size_t ident, latitude, longitude, date, symbol, comment, display, altitude;
};
constexpr WaypointColumns kWaypointFileColumns{2, 3, 4, 5, 6, 11, 13, 15};
constexpr WaypointColumns kRouteFileColumns{5, 6, 7, 8, 9, 14, 16, 18};

// Altitudes are in feet; -777 (and an empty or damaged column) means none.
constexpr double kMetresPerFoot = 0.3048;
constexpr double kNoAltitude = -777;

void set_altitude_from_feet(CurrentRecord& current, std::string_view column) {
    while (!column.empty() && column.front() == ' ') column.remove_prefix(1);
    while (!column.empty() && column.back() == ' ') column.remove_suffix(1);
    // Most points of most files have none.
    if (column == "-777") return clear_altitude(current);
    if (!column.empty() && column.front() == '+') column.remove_prefix(1);
    double feet = 0;
    const auto result = std::from_chars(column.data(), column.data() + column.size(), feet);
    if (column.empty() || result.ec != std::errc() || result.ptr != column.data() + column.size() || feet == kNoAltitude)
        clear_altitude(current);
    else
        set_altitude(current, feet * kMetresPerFoot);
}

// The altitude column as written: feet with one decimal, or -777; written
// at p (kFixedTextRoom bytes of room), its end returned.
char* altitude_feet_into(const CurrentRecord& current, char* p) {
    if (current.altitude_known) return fixed_into(p, current.altitude / kMetresPerFoot, 1);
    return std::copy_n("-777", 4, p);
}

void append_altitude_feet(CurrentRecord& current, std::string& out) {
    char text[kFixedTextRoom];
    out.append(text, altitude_feet_into(current, text));
}

int symbol_from_file(long number) {
    const int n = static_cast<int>(number);
    return settings.ozi_12xl_icons ? symbol_from_12xl(n) : symbol_from_ozi(n);
}

// A symbol without an OziExplorer number is written as 0, the first symbol.
int symbol_for_file(int garmin) {
    const int n = settings.ozi_12xl_icons ? symbol_to_12xl(garmin) : symbol_to_ozi(garmin);
    return n < 0 ? 0 : n;
}

// The Garmin display column: 0 symbol and name, 1 symbol only, 2 symbol and comment.
int display_from_code(long code) {
    switch (code) {
        case 0: return 3;
        case 1: return 1;
        case 2: return 5;
        default: return 2;
    }
}

int display_code(int display) {
    if (display == 1) return 1;
    if (display == 5) return 2;
    return 0;
}

int event_color_code(long value) {
    for (int code = 0; code < static_cast<int>(std::size(kEventColors)); ++code)
        if (kEventColors[code] == value) return code;
    return 0;
}

long event_color_value(int code) {
    return code >= 0 && code < static_cast<int>(std::size(kEventColors)) ? kEventColors[code] : 0;
}

int clamp_route_number(long n) {
    if (n > kHighestRouteNumber) return kHighestRouteNumber;
    if (n < -1) return -1;
    return static_cast<int>(n);
}

// OziExplorer's names of datums (line 2 of every file) that the datum table
// spells otherwise. Any other name is looked up with its blanks as
// underscores ("NAD27 CONUS" is NAD27_CONUS, "Ord Srvy Grt Britn" is
// Ord_Srvy_Grt_Britn).
struct OziDatumName {
    const char* ozi;
    const char* table;
};
constexpr OziDatumName kOziDatumNames[] = {
    {"WGS 84", "WGS-84"},
    {"WGS 72", "WGS-72"},
    {"Australian Geod 1966", "Australian_Geod_66"},
    {"Australian Geod 1984", "Australian_Geod_84"},
    {"Potsdam", "Potsdam_Rauenberg_DHDN"},
    {"South American 1969", "South_American_69"},
    {"Ascension Island 1958", "Ascension_Island_58"},
    {"Astronomic Stn 1952", "Astronomic_Stn_52"},
    {"Geodetic Datum 1949", "Geodetic_Datum_49"},
    {"ISTS 073 Astro 1969", "ISTS_073_Astro_69"},
    {"Nahrwan Masirah Ilnd", "Nahrwn_Masirah_Ilnd"},
    {"Nahrwan Saudi Arbia", "Nahrwn_Saudi_Arbia"},
    {"Nahrwan United Arab", "Nahrwn_United_Arab"},
    {"Prov So Amrican 1956", "Prov_So_Amrican_56"},
    {"Prov So Chilean 1963", "Prov_So_Chilean_63"},
    {"Wake-Eniwetok 1960", "Wake-Eniwetok_60"},
};

// OziExplorer names whose shift differs from the table entry of the same
// ellipsoid: OziExplorer's "European 1950" is the Western Europe shift
// (-87, -96, -120), where the table's European_1950 is the mean of all
// countries (-87, -98, -121); the two lie about 2 m apart.
struct OziOwnShift {
    const char* ozi;
    const char* table;  // the entry whose ellipsoid it shares
    double dx, dy, dz;
};
constexpr OziOwnShift kOziOwnShifts[] = {
    {"European 1950", "European_1950", -87, -96, -120},
};

// The datum that line 2 names becomes the input datum, so that the positions
// of the file are converted to WGS-84 as they are read. A name that is not
// known is reported (by the datum lookup) and the file is read as WGS 84.
void select_file_datum(std::string line) {
    strip_newlines(line);
    // A file that is no OziExplorer file may have anything there: the name the
    // message shows stays a short line of text.
    constexpr std::size_t kLongestName = 64;
    if (line.size() > kLongestName) line.resize(kLongestName);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    trim_blanks(line);
    if (line.empty()) return;
    const std::string selected = datum_pair.selected.name;
    for (const OziOwnShift& d : kOziOwnShifts) {
        if (!equals_nocase(d.ozi, line)) continue;
        DatumEntry entry = lookup_datum(d.table);
        entry.name = d.ozi;
        entry.dx = d.dx;
        entry.dy = d.dy;
        entry.dz = d.dz;
        set_datum_pair(entry, selected);
        return;
    }
    const char* table_name = nullptr;
    for (const OziDatumName& d : kOziDatumNames)
        if (equals_nocase(d.ozi, line)) table_name = d.table;
    if (!table_name) {
        std::string underscored = line;
        for (char& c : underscored)
            if (c == ' ') c = '_';
        table_name = builtin_datum_name(underscored);
    }
    set_datum_pair(table_name ? std::string(table_name) : line, selected);
}

// Reads the open input: the header lines are skipped (line 2 names the
// datum; header, when given, gets them all as read), every other line is
// prepared (cut, trimmed, upper-cased) and handed over with the line as the
// file has it (cut and trimmed only) and its line number. Blank lines carry
// no record; a line longer than a read takes is skipped whole.
template <typename Handler>
void read_data_lines(CurrentRecord& current, int header_lines, Handler handle,
                     std::vector<std::string>* header = nullptr) {
    std::string line, raw;
    long number = 0;
    for (LineRead got; (got = read_whole_line(run.input_file, line)) != LineRead::end;) {
        ++number;
        if (number <= header_lines) {
            if (number == 2) select_file_datum(line);
            if (header) {
                strip_newlines(line);
                header->push_back(line);
            }
            continue;
        }
        if (got == LineRead::too_long) {
            report_skipped("line", number, kLineTooLong);
            continue;
        }
        // The line as prepare_upper_line_in_place makes it, the raw line
        // taken before its upper-casing.
        strip_newlines(line);
        trim_blanks(line);
        raw = line;
        upper_case_ascii(line);
        if (line.empty()) continue;
        reset_record_details(current);
        handle(line, raw, number);
    }
}

// A text field of the file as the extras keep it: commas restored, in
// UTF-8, blanks around removed.
std::string file_text(std::string_view field) {
    std::string text = restore_commas(std::string(field));
    if (!is_ascii(text)) text = to_utf8(text, charsets.input);
    trim_blanks(text);
    return text;
}

// The file's own text when the stored one (upper-cased, cut to width
// bytes) says less of it; "" when it says all.
std::string text_beyond(std::string full, std::size_t width) {
    if (full.size() > width) return full;
    bool same_upper;
    if (is_ascii(full)) {
        same_upper = std::none_of(full.begin(), full.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    } else {
        std::string upper = full;
        upper_case_utf8(upper);
        same_upper = upper == full;
    }
    return same_upper ? std::string() : full;
}

// text_beyond(file_text(field), width) without a copy for the usual field,
// one of ASCII only: it has no OziExplorer comma to restore and nothing to
// convert, so that trimming it first changes nothing.
std::string field_beyond(std::string_view field, std::size_t width) {
    const std::string_view text = without_blanks(field);
    if (text.empty()) return {};
    if (!is_ascii(text)) return text_beyond(file_text(field), width);
    if (text.size() <= width && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return {};
    return std::string(text);
}

// A name cut to the ident's width: at a character's end when the text is
// UTF-8, else at width bytes (one character each in Windows-1252).
void cut_ident(std::string& ident) {
    const bool utf8 = is_ascii(ident) || to_utf8(ident, charsets.input) == ident;
    ident.resize(utf8 ? utf8_prefix_length(ident, kIdentLength) : std::min(ident.size(), kIdentLength));
}

// Points of one file mostly share their dates: the date column read last
// and what it gave are kept for the points after it with the same column.
struct LastPointDate {
    std::string column;
    bool made = false, has_date = false;
    std::string text;
};
LastPointDate last_point_date;

// The date of a point: its OziExplorer date, or the time of reading when the
// column is empty, 0 or beyond the calendar. has_date tells which.
const std::string& point_date(std::string_view column, const std::string& time_of_reading, bool& has_date) {
    LastPointDate& last = last_point_date;
    if (!last.made || last.column != column) {
        last.column.assign(column);
        last.made = true;
        last.has_date = ozi_date_to_text(leading_double(column), last.text);
    }
    has_date = last.has_date;
    return has_date ? last.text : time_of_reading;
}

// One waypoint of a waypoint or route file, stored as its native line says;
// raw holds the fields as the file has them, for the full name and comment.
// Fields: CommaFields, or CommaFieldViews when every column is among its first.
template <typename Fields>
void store_waypoint_line(CurrentRecord& current, Stores& stores, const Fields& fields, const Fields& raw,
                         const WaypointColumns& at, long number,
                         const std::string& time_of_reading) {
    if (!take_position(current, fields.field(at.latitude), fields.field(at.longitude), number)) return;
    if (const char* why = first_bad_number({{fields.field(at.date), true, "date not a number"},
                                            {fields.field(at.symbol), false, "symbol not a number"},
                                            {fields.field(at.display), false, "display code not a number"}}))
        return static_cast<void>(skip_line(number, why));
    const double latitude = current.latitude;
    const double longitude = current.longitude;
    // Blanks around a field are neither commas nor ';': trimmed first, the
    // usual ident and comment are short enough to need no allocation.
    std::string ident = restore_commas_semicolon_safe(without_blanks(fields.field(at.ident)));
    cut_ident(ident);
    trim_blanks(ident);
    bool has_date = false;
    const std::string& date = point_date(fields.field(at.date), time_of_reading, has_date);

    int symbol = symbol_from_file(leading_long(fields.field(at.symbol)));
    // A description "TEXT;n" carries the symbol number n itself, unconverted.
    // A ';' followed by anything but a number is part of the text.
    // (OziExplorer's comma is no ';': the field's own ';' is the one to look for.)
    std::string_view comment_field = fields.field(at.comment);
    if (const std::size_t semicolon = comment_field.find(';'); semicolon != std::string_view::npos) {
        const std::string_view number_text = comment_field.substr(semicolon + 1);
        if (is_blank_text(number_text) || is_integer_text(number_text)) {
            symbol = static_cast<int>(leading_long(number_text));
            comment_field = comment_field.substr(0, semicolon);
        }
    }
    std::string comment = restore_commas_semicolon_safe(without_blanks(comment_field));
    const int display = display_from_code(leading_long(fields.field(at.display)));
    set_altitude_from_feet(current, fields.field(at.altitude));

    // The full name and comment, in the case the file gives them.
    RecordExtras& extras = current.extras;
    extras.name = field_beyond(raw.field(at.ident), kIdentLength);
    std::string_view full_comment = raw.field(at.comment);
    if (const std::size_t semicolon = full_comment.find(';'); semicolon != std::string::npos) {
        const std::string_view number_text = full_comment.substr(semicolon + 1);
        if (is_blank_text(number_text) || is_integer_text(number_text)) full_comment = full_comment.substr(0, semicolon);
    }
    extras.comment = field_beyond(full_comment, kCommentLength);
    extras.no_time = !has_date;

    ++stores.records_read;
    store_dmm_waypoint(current, stores, latitude, longitude, ident, date, comment, symbol, display);
}

// What an R line of a route file says about its route, until its first
// point is stored.
struct GroupTexts {
    std::string name, description;
    bool pending = false;
};

void write_header(Output& out, const char* const* lines, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out.text(lines[i]);
        out.text("\n");
    }
}

constexpr const char* kWaypointHeader[] = {"OziExplorer Waypoint File Version 1.0", "WGS 84", "Reserved 2",
                                           "Reserved 3"};
constexpr const char* kRouteHeader[] = {"OziExplorer Route File Version 1.0", "WGS 84", "Reserved 1", "Reserved 2"};
constexpr const char* kTrackHeader[] = {"OziExplorer Track Point File Version 2.0", "WGS 84", "Altitude is in Feet",
                                        "Reserved 3"};
constexpr const char* kEventHeader[] = {"OziExplorer Event File Version 1.0", "WGS 84", "Reserved 2", "Reserved 3"};

}  // namespace

void read_ozi_waypoints(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    const std::string time_of_reading = now_date_text(current);
    last_point_date.made = false;
    // A waypoint file holds no routes, whatever the input before it left open.
    stores.in_route = false;
    stores.route_point_index = 0;
    read_data_lines(current, 4, [&](const std::string& line, const std::string& raw, long number) {
        static_assert(kWaypointFileColumns.altitude <= CommaFieldViews::kMost);
        // The raw line is the line before upper-casing: its commas stand where the line's do.
        const CommaFieldViews fields(line);
        store_waypoint_line(current, stores, fields, CommaFieldViews(fields, raw), kWaypointFileColumns, number,
                            time_of_reading);
    });
}

void read_ozi_routes(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    const std::string time_of_reading = now_date_text(current);
    last_point_date.made = false;
    stores.in_route = false;
    stores.route_point_index = 0;
    // The name and description of the route begun last, for its first point.
    GroupTexts route_texts;
    read_data_lines(current, 4, [&](const std::string& line, const std::string& raw, long number) {
        const CommaFields fields(line);
        if (line[0] == 'R') {
            if (const char* why = first_bad_number({{fields.field(2), false, "route number not a number"}})) {
                // The points after it belong to no route of the file.
                stores.in_route = false;
                skip_line(number, why);
                return;
            }
            const int route = clamp_route_number(leading_long(fields.field(2)));
            std::string name = semicolon_safe(restore_commas(fields.field(3)));
            trim_blanks(name);
            stores.route_point_index = 0;
            store_line(current, stores, format_text("%c  %02d %s", 'R', route, name.c_str()), PositionShift::none);
            const CommaFields raw_fields(raw);
            route_texts.name = text_beyond(file_text(raw_fields.field(3)), kRouteNameLength);
            route_texts.description = file_text(raw_fields.field(4));
            route_texts.pending = true;
        } else if (line[0] == 'W') {
            const CommaFields raw_fields(raw);
            if (route_texts.pending) {
                current.extras.group_name = route_texts.name;
                current.extras.group_description = route_texts.description;
            }
            const long points = stores.route_point_index;
            store_waypoint_line(current, stores, fields, raw_fields, kRouteFileColumns, number, time_of_reading);
            // Stored: the next point is no first one.
            if (stores.route_point_index != points) route_texts.pending = false;
        }
    });
    // The last route ends with the file.
    stores.in_route = false;
    stores.route_point_index = 0;
}

void read_ozi_track(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    const std::string time_of_reading = now_date_text(current);
    bool segment_pending = false;
    std::string date;  // kept from point to point
    // A file holds one track: its first point carries the name that line 5
    // gives ("0,2,255,name,...").
    std::vector<std::string> header;
    header.reserve(6);
    bool track_pending = true;
    read_data_lines(current, 6, [&](const std::string& line, const std::string&, long number) {
        const CommaFieldViews fields(line);
        // A segment start on a skipped point passes to the next point.
        if (leading_long(fields.field(3)) == 1) segment_pending = true;
        if (!take_position(current, fields.field(1), fields.field(2), number)) return;
        if (const char* why = first_bad_number({{fields.field(3), false, "segment flag not a number"},
                                                {fields.field(5), true, "date not a number"}}))
            return static_cast<void>(skip_line(number, why));
        set_altitude_from_feet(current, fields.field(4));
        const bool dated = ozi_date_to_text(leading_double(fields.field(5)), date);
        if (!dated) date = time_of_reading;
        current.extras.no_time = !dated;
        if (track_pending) {
            track_pending = false;
            current.extras.new_track = true;
            if (header.size() >= 5) current.extras.group_name = file_text(CommaFields(header[4]).field(4));
            // After the tracks of an earlier input, this one starts anew.
            if (stores.track_count > 0) segment_pending = true;
        }
        store_track_point(current, stores, current.latitude, current.longitude, date, segment_pending);
    }, &header);
}

void read_ozi_events(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    // The colours of the file belong to its events: the colour the options
    // set is given back afterwards, for the records read after them.
    const int16_t option_color = current.object_color;
    read_data_lines(current, 4, [&](const std::string& line, const std::string&, long number) {
        const CommaFields fields(line);
        CurrentRecord& r = current;
        if (!take_position(current, fields.field(2), fields.field(3), number)) return;
        if (const char* why = first_bad_number({{fields.field(4), false, "symbol not a number"},
                                                {fields.field(6), false, "colour not a number"}}))
            return static_cast<void>(skip_line(number, why));
        const int symbol = symbol_from_file(leading_long(fields.field(4)));
        r.object_color = static_cast<int16_t>(event_color_code(leading_long(fields.field(6))));
        // The symbol starts in column 29, where the icon line keeps it.
        const std::string native =
            format_text("I  %s %s ;%5d;", format_lat_dmm(current, r.latitude), format_lon_dmm(current, r.longitude),
                        symbol);
        ++stores.records_read;
        store_line(current, stores, native, PositionShift::none);
    });
    current.object_color = option_color;
}

namespace {

// A text of the extras on one line of the file.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\t') c = ' ';
    return text;
}

// The description column: the record's full comment; for a record whose
// comment only repeats its description, the description in full (a name
// repeated there is left out, the name column holds it whole).
std::string description_column(CurrentRecord& current) {
    const CurrentRecord& r = current;
    if (!r.extras.comment_copied) return one_line(decoded_full_comment(current));
    return r.extras.description.empty() ? std::string() : one_line(decoded_extra_text(r.extras.description));
}

// The date column: the record's date, or width blanks for a record without
// a time; written at p (kFixedTextRoom bytes of room and the width), its end
// returned.
constexpr std::size_t kDateColumnRoom = kFixedTextRoom + 16;
char* date_column_into(CurrentRecord& current, char* p, int width, int decimals) {
    if (current.extras.no_time) return std::fill_n(p, width, ' ');
    const double date = ozi_date_of_fields(current);
    return fixed_padded_into(p, decimals == 6 ? ozi_date_for_six_decimals(date) : date,
                             static_cast<std::size_t>(width), decimals);
}

void append_date_column(CurrentRecord& current, std::string& out, int width, int decimals) {
    char text[kDateColumnRoom];
    out.append(text, date_column_into(current, text, width, decimals));
}

}  // namespace

namespace {

// A text column of a line: the text on one line, comma-safe, left-aligned in
// width (at least) characters.
void append_text_column(std::string& out, std::string_view text, std::size_t width) {
    const std::size_t start = out.size();
    append_one_line_comma_safe(out, text);
    if (out.size() - start < width) out.append(width - (out.size() - start), ' ');
}

// The date column of the waypoint written last, by the calendar fields it
// was made from: the waypoints of a file mostly share their dates.
struct LastDateColumn {
    std::array<int16_t, 6> fields{};
    bool made = false;
    std::string column;
};

// The line of waypoint n of a waypoint file, appended to line; last, when
// given, keeps the date column from line to line.
void append_ozi_waypoint(CurrentRecord& current, long n, std::string& line, LastDateColumn* last = nullptr) {
    CurrentRecord& r = current;
    parse_date_text(current, r.date_text);
    apply_hemispheres(current);
    // "%4ld,%-14s,%11s,%11s,%11.6lf,%2d, 1, 4,         0,    65535,%-40s, 0,%d,0, -777"
    // The number right-aligned in four columns (at least), with its comma.
    char number[32];
    char* const number_end = std::to_chars(number + 4, number + sizeof number - 1, n).ptr;
    char* number_start = number + 4;
    while (number_end - number_start < 4) *--number_start = ' ';
    *number_end = ',';
    line.append(number_start, number_end + 1);
    // The name and the description as decoded_full_name and description_column
    // give them, without their copies when the stored texts say all.
    if (r.extras.name.empty())
        append_text_column(line, without_blanks(r.ident), 14);
    else
        append_text_column(line, decoded_full_name(current), 14);
    // The position, date and symbol columns, built in one buffer: room for
    // each number's longest text.
    char columns[2 * (kFixedTextRoom + 16) + kDateColumnRoom + 64];
    char* p = columns;
    *p++ = ',';
    p = fixed_padded_into(p, r.latitude, 11, 6);
    *p++ = ',';
    p = fixed_padded_into(p, r.longitude, 11, 6);
    *p++ = ',';
    if (last && !r.extras.no_time) {
        const std::array<int16_t, 6> fields{r.year, r.month, r.day, r.hour, r.minute, r.second};
        if (!last->made || last->fields != fields) {
            last->column.clear();
            append_date_column(current, last->column, 11, 6);
            last->fields = fields;
            last->made = true;
        }
        p = std::copy(last->column.begin(), last->column.end(), p);
    } else {
        p = date_column_into(current, p, 11, 6);
    }
    *p++ = ',';
    char symbol[16];
    const char* const symbol_end = std::to_chars(symbol, symbol + sizeof symbol, symbol_for_file(r.symbol)).ptr;
    if (symbol_end - symbol < 2) *p++ = ' ';
    p = std::copy(static_cast<const char*>(symbol), symbol_end, p);
    static constexpr std::string_view kFixedColumns = ", 1, 4,         0,    65535,";
    p = std::copy(kFixedColumns.begin(), kFixedColumns.end(), p);
    line.append(columns, p);
    if (!r.extras.comment_copied && r.extras.comment.empty())
        append_text_column(line, without_blanks(r.comment), 40);
    else
        append_text_column(line, description_column(current), 40);
    line += ", 0,";
    append_int(line, display_code(r.display));
    line += ",0, ";
    append_altitude_feet(current, line);
}

}  // namespace

std::string format_ozi_waypoint(CurrentRecord& current, long n) {
    std::string line;
    line.reserve(160);
    append_ozi_waypoint(current, n, line);
    return line;
}

void write_ozi_waypoints(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    write_header(out, kWaypointHeader, std::size(kWaypointHeader));
    std::string line;
    line.reserve(160);
    LastDateColumn last_date;
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(current, stores, i, DecodeKind::waypoint, DecodeShift::none);
        line.clear();
        append_ozi_waypoint(current, i, line, &last_date);
        // Up to a NUL byte, as "%s" would write it. The columns hold no line
        // feed: the line goes out whole with the output's line end.
        line.resize(std::min(line.size(), line.find('\0')));
        line += out.line_end();
        out.write(line.data(), line.size());
    }
    out.close();
}

void write_ozi_routes(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    write_header(out, kRouteHeader, std::size(kRouteHeader));
    for (const StoredRoute& stored_route : stores.routes) {
        const int route = stored_route.number;
        int written = 0;
        for (long slot = 1; slot <= stored_route.slots(); ++slot) {
            const std::string& point = stored_route.point(slot);
            if (point.empty()) continue;
            // Only the point in slot 1 carries the route name.
            if (slot == 1) {
                decode_record(current, stores, 0, DecodeKind::first_route_point, DecodeShift::none, &point);
            } else {
                decode_record(current, stores, 0, DecodeKind::route_point, DecodeShift::none, &point);
                if (written == 0) current.route_name.clear();
            }
            if (written == 0) {
                const RecordExtras& extras = current.extras;
                std::string name = extras.group_name.empty() ? current.route_name : decoded_extra_text(extras.group_name);
                strip_newlines(name);
                const std::string description = one_line(decoded_extra_text(extras.group_description));
                out.print("R,%3d,%-14s,%s,255\n", route, comma_safe(one_line(name)).c_str(),
                          comma_safe(description).c_str());
            }
            // The points are numbered as written, so a route with empty slots
            // still reads back as one run of points.
            ++written;
            const std::string line = format_ozi_waypoint(current, written);
            const std::size_t comma = line.find(',');
            out.print("W,%3d,%3d,%3d,%s\n", route, written, written, line.c_str() + comma + 1);
        }
    }
    out.close();
}

void write_ozi_track(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    write_header(out, kTrackHeader, std::size(kTrackHeader));
    // Line 5 names the track: the name of the store's first track.
    auto write_track_line = [&out, &stores](const std::string& name) {
        out.print("0,2,255,%s,0\n", comma_safe(one_line(name)).c_str());
        out.print("%lld\n", stores.track_count);
    };
    if (stores.track_count == 0) write_track_line({});
    // "%11s,%11s,%d,%s,%11.7lf": position, segment flag, altitude in feet,
    // date. The lines are built one after the other in a block, written
    // when it is full.
    const std::string_view line_end = out.line_end();
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    constexpr std::size_t kLineRoom = 4 * kFixedTextRoom + 64;  // four numbers, three widths, the rest
    std::string block(kBlock + kLineRoom, '\0');
    char* const first = block.data();
    char* p = first;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        CurrentRecord& r = current;
        if (i == 1) write_track_line(decoded_extra_text(r.extras.group_name));
        if (!track_point_date_read()) parse_date_text(current, r.date_text);
        p = fixed_padded_into(p, r.latitude, 11, 6);
        *p++ = ',';
        p = fixed_padded_into(p, r.longitude, 11, 6);
        p = std::copy_n(r.segment_start ? ",1," : ",0,", 3, p);
        p = altitude_feet_into(current, p);
        *p++ = ',';
        // The date is the line's last field: left empty for a point without a time.
        p = date_column_into(current, p, r.extras.no_time ? 0 : 11, 7);
        p = std::copy(line_end.begin(), line_end.end(), p);
        if (static_cast<std::size_t>(p - first) >= kBlock) {
            out.write(first, static_cast<std::size_t>(p - first));
            p = first;
        }
    }
    out.write(first, static_cast<std::size_t>(p - first));
    out.close();
}

void write_ozi_events(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    write_header(out, kEventHeader, std::size(kEventHeader));
    for (long i = 1; i <= stores.icon_count(); ++i) {
        decode_icon(current, stores, i, false);
        apply_hemispheres(current);
        CurrentRecord& r = current;
        const std::string latitude = trimmed_number(r.latitude);
        const std::string longitude = trimmed_number(r.longitude);
        out.print("%3ld,%11s,%11s,%2d,0,%10ld,  16777215\n", i, latitude.c_str(), longitude.c_str(),
                  symbol_for_file(r.symbol), event_color_value(r.object_color));
    }
    out.close();
}

}  // namespace tesk
