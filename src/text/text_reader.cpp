#include "text/text_reader.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr unsigned char kDegreeSign = 176;  // the degree sign of the Latin-1 code page
constexpr std::size_t kMaxRouteHeaderLength = 151;
constexpr std::size_t kMaxCommentTaken = 40;
constexpr std::size_t kIdentLength = 15;  // the ident columns of a W line

struct TextReaderState {
    // Until an M line names the coordinate mode, a data line with a UTM zone
    // where the latitude letter belongs turns the rest of the file to UTM.
    bool utm_detection = true;
    // Working copy of a line that parse_text_line widens; kept between lines
    // so that its storage is reused.
    std::string widened;
    bool native_file = false;  // a native text file is being read (not a line bridge)
};

TextReaderState reader_state;

// Character at column i, or '\0' past the end of the line.
char column(const std::string& line, std::size_t i) { return i < line.size() ? line[i] : '\0'; }

// Up to count characters from column from ("" when the line is shorter).
std::string_view columns(std::string_view line, std::size_t from, std::size_t count = std::string_view::npos) {
    return from < line.size() ? line.substr(from, count) : std::string_view();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hemisphere_ns(char c) { return c == 'N' || c == 'S'; }

// The line begins with one of the characters of set (a NUL byte is no line type).
bool begins_with_one_of(const std::string& line, const char* set) {
    return !line.empty() && line[0] != '\0' && std::strchr(set, line[0]) != nullptr;
}

int16_t to_int16(long value) { return static_cast<int16_t>(value); }

float to_float(double value) {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

// Route numbers above 99 are kept for the readers that hand their routes over
// as native lines; a native text file's own limit rejects them (message 43).
int route_number_of(std::string_view text) {
    long n = leading_long(text);
    if (n > kHighestRouteNumber) n = kHighestRouteNumber;
    if (n < -1) n = -1;
    return static_cast<int>(n);
}

// The present local time as a date text: the date of data lines without one.
std::string local_now_date_text(CurrentRecord& current) {
    const std::time_t now = static_cast<std::time_t>(now_unix());
    std::tm local{};
    if (!::localtime_r(&now, &local)) return now_date_text(current);
    return date_text_of(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                        local.tm_sec);
}

// "D name" or "D number name": the datum of the positions that follow.
void select_datum(const std::string& line) {
    std::string text(without_blanks(columns(line, 2)));
    std::string name = text;
    if (!text.empty() && is_digit(text[0])) {
        std::vector<std::string> words;
        FieldSplitter split(text.data());
        while (const char* word = split.next(" "))
            if (*word) words.emplace_back(word);
        if (words.size() < 2) {
            std::fprintf(stderr, "Datum '%s' not valid.  Using WGS-84.\n", "");
            name = "WGS-84";
        } else {
            name = words[1];
        }
    }
    const std::string selected = datum_pair.selected.name;
    set_datum_pair(name, selected);
}

// Lines of one input with one line of look-ahead, numbered from 1. A line
// longer than a read takes comes whole, flagged as too long.
class LineSource {
public:
    explicit LineSource(std::FILE* file) : file_(file) {}
    bool next(std::string& line) {
        if (has_pending_) {
            line = std::move(pending_);
            too_long_ = pending_too_long_;
            has_pending_ = false;
            return true;
        }
        const LineRead got = read_whole_line(file_, line);
        if (got == LineRead::end) return false;
        ++number_;
        too_long_ = got == LineRead::too_long;
        return true;
    }
    void put_back(std::string line) {
        pending_ = std::move(line);
        pending_too_long_ = too_long_;
        has_pending_ = true;
    }
    long number() const { return number_; }
    bool too_long() const { return too_long_; }

private:
    std::FILE* file_;
    std::string pending_;
    bool has_pending_ = false;
    bool pending_too_long_ = false;
    bool too_long_ = false;
    long number_ = 0;
};

bool is_degree_line(const std::string& line);

// A line that begins a record, a command or a mode of its own: a record
// letter, "!", "D", "M", or a line of the degree-sign layout (which begins
// with a digit or a name).
bool begins_record_or_mode(const std::string& line) {
    return begins_with_one_of(line, "!DMNPWREIT") || is_digit(column(line, 0)) || is_degree_line(line);
}

// The continuation lines after a W line: c lines are parsed, other lines are
// dropped, and the first line that begins a record, a command or a mode is
// kept (as is a line too long to be looked at).
void read_continuation_lines(CurrentRecord& current, LineSource& source) {
    std::string line;
    while (source.next(line)) {
        if (source.too_long() || begins_record_or_mode(line)) {
            source.put_back(std::move(line));
            return;
        }
        if (line.empty() || line[0] != 'c') continue;
        strip_newlines(line);
        trim_blanks(line);
        parse_c_line(current, line);
        const char kind = column(line, 1);
        if (kind == '1' || kind == '2' || kind == '3') current.spw_flag = 1;
    }
}

// "M word": the coordinate mode of the rest of the file.
void set_coordinate_mode(const std::string& line) {
    reader_state.utm_detection = false;
    const std::size_t blank = line.find(' ');
    const std::string_view word = blank == std::string::npos ? std::string_view() : without_blanks(columns(line, blank + 1));
    if (find_text_nocase(word, "UTM") == 1)
        coordinates.mode = CoordinateMode::UTM;
    else if (find_text_nocase(word, "DMS") == 1)
        coordinates.mode = CoordinateMode::DMS;
    else if (find_text_nocase(word, "DMM") == 1)
        coordinates.mode = CoordinateMode::DMM;
    else if (find_text_nocase(word, "DDD") == 1)
        coordinates.mode = CoordinateMode::DDD;
}

// A file without an M line whose positions are not latitude/longitude is a
// UTM file. Only a whole UTM triple where the latitude letter belongs counts,
// so a single malformed line cannot turn the rest of a DMM file into UTM.
void detect_utm(const std::string& line) {
    if (!reader_state.utm_detection || coordinates.mode != CoordinateMode::DMM) return;
    bool utm = false;
    switch (line[0]) {
        case 'I':
        case 'T': utm = is_digit(column(line, 3)) && utm_text_valid(columns(line, 3, 24)); break;
        case 'W':
        case 'P':
            utm = is_digit(column(line, 19)) && !is_hemisphere_ns(column(line, 10)) &&
                  utm_text_valid(columns(line, 19, 24));
            break;
        default: break;
    }
    if (utm) coordinates.mode = CoordinateMode::UTM;
}

bool degree_signs_at(const std::string& line, std::size_t a, std::size_t b) {
    return static_cast<unsigned char>(column(line, a)) == kDegreeSign &&
           static_cast<unsigned char>(column(line, b)) == kDegreeSign;
}

bool is_degree_line(const std::string& line) {
    return line.size() > 26 &&
           (degree_signs_at(line, 3, 16) || degree_signs_at(line, 10, 23) || degree_signs_at(line, 13, 26));
}

// Hexadecimal value of a c3 byte: digits and letters a-f, x skipped, anything
// else ends it; the low eight bits are kept.
uint8_t hex_byte(const char* text) {
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c == 'x' || c == 'X')
            continue;
        else
            break;
        value = ((value << 4) | digit) & 0xFFFu;
    }
    return static_cast<uint8_t>(value & 0xFFu);
}

[[noreturn]] void c3_line_error(const std::string& line) {
    std::fprintf(stderr, "c3 line error: %s\n", line.c_str());
    terminate(9);
}

void cut_to(std::string& text, std::size_t size) {
    if (text.size() > size) text.resize(size);
}

}  // namespace

void parse_c_line(CurrentRecord& current, const std::string& line) {
    CurrentRecord& r = current;
    switch (column(line, 1)) {
        case '1':
            r.spw_ident = semicolon_safe(std::string(columns(line, 3)));
            r.format_number = 105;
            break;
        case '2':
            r.spw_link = semicolon_safe(std::string(columns(line, 3)));
            r.format_number = 106;
            break;
        case '3': {
            if (line.size() < 20) c3_line_error(line);
            std::string values(columns(line, 2));
            std::vector<const char*> words;
            FieldSplitter split(values.data());
            while (const char* word = split.next(" "))
                if (*word) words.push_back(word);
            if (words.size() < 14) c3_line_error(line);
            r.waypoint_class = hex_byte(words[0]);
            for (std::size_t i = 0; i < r.subclass.size(); ++i) r.subclass[i] = hex_byte(words[i + 1]);
            r.format_number = 106;
            break;
        }
        case '4': {
            std::string fields(columns(line, 3));
            FieldSplitter split(fields.data());
            std::string* texts[] = {&r.facility, &r.city, &r.state, &r.country_code};
            const std::size_t sizes[] = {30, 24, 2, 2};
            for (std::size_t i = 0; i < 4; ++i) {
                const char* field = split.next(";");
                if (!field) return;
                *texts[i] = field;
                cut_to(*texts[i], sizes[i]);
            }
            if (const char* field = split.next(";")) r.waypoint_class = static_cast<uint8_t>(leading_long(field));
            if (const char* field = split.next(";")) r.format_number = to_int16(leading_long(field));
            break;
        }
        default: break;
    }
}

namespace {
OptionLineHook option_line_hook = nullptr;
}  // namespace

void set_option_line_hook(OptionLineHook hook) { option_line_hook = hook; }


void convert_degree_line(CurrentRecord& current, Stores& stores, std::string& line) {
    std::size_t p;
    if (degree_signs_at(line, 3, 16))
        p = 0;
    else if (degree_signs_at(line, 10, 23))
        p = 7;
    else if (degree_signs_at(line, 13, 26))
        p = 10;
    else
        return;

    // The number of a position: the degree sign becomes a blank and the mark
    // after the minutes a 0, which gives the DD MM.MMMM form.
    auto number = [&line](std::size_t from, std::size_t to) {
        std::string digits(columns(line, from, to - from + 1));
        for (char& c : digits)
            if (static_cast<unsigned char>(c) == kDegreeSign) c = ' ';
        if (digits.size() == to - from + 1) digits.back() = '0';
        return digits;
    };

    std::string converted;
    if (p == 0) {
        converted = "T         ";
        stores.in_route = false;
    } else if (p == 7) {
        converted.assign("W  ").append(columns(line, 0, 6)).append(" ");
        stores.in_route = false;
    } else {
        stores.route_number = route_number_of(columns(line, 0, 3));
        current.route_name = semicolon_safe(std::string(without_blanks(columns(line, 68, 39))));
        convert_to_utf8_in_place(current.route_name, charsets.input);
        stores.in_route = true;
        converted.assign("W  ").append(columns(line, 3, 6)).append(" ");
    }
    converted += column(line, p + 11);
    converted += number(p + 1, p + 10);
    converted += ' ';
    converted += column(line, p + 24);
    converted += number(p + 13, p + 23);
    converted += ' ';

    // YY-MM-DD hh:mm of the twentieth century.
    const std::string yy(columns(line, p + 26, 2));
    const std::string mm(columns(line, p + 29, 2));
    const std::string dd(columns(line, p + 32, 2));
    const std::string hhmm(columns(line, p + 35, 5));
    const int year = 1900 + static_cast<int>(leading_long(yy));
    const int month = static_cast<int>(leading_long(mm));
    const int day = static_cast<int>(leading_long(dd));
    converted += kWeekdayNames[day_of_week(day, month, year)];
    converted += ' ';
    converted += kMonthNames[(month >= 1 && month <= 12) ? month : 0];
    converted += ' ';
    converted += dd + ' ' + hhmm + ":00 19" + yy;

    if (p != 0 && line.size() > 50) {
        std::string_view rest = columns(line, p + 40);
        // A route point names its route from column 68 on. When the text
        // before it ends in the ';' fields (symbol, display, text mask), the
        // route name is no part of them: it is left out of the data line.
        constexpr std::size_t kRouteNameColumn = 68;
        if (p == 10 && line.size() > kRouteNameColumn) {
            std::string_view fields = columns(line, p + 40, kRouteNameColumn - (p + 40));
            if (fields.find(';') != std::string_view::npos) rest = fields;
        }
        converted += rest;
    }
    if (p == 0) converted.erase(3, 7);
    trim_blanks(converted);
    // A NUL byte would end the converted text early in the C-string helpers.
    if (const std::size_t nul = converted.find('\0'); nul != std::string::npos) converted.resize(nul);
    line = std::move(converted);
}

namespace {

bool is_hemisphere_ew(char c) { return c == 'E' || c == 'W'; }

// The short-name form: a 6-character ident, the latitude letter in column 10.
bool is_short_name_form(const std::string& line) {
    return is_hemisphere_ns(column(line, 10)) && column(line, 16) == '.' && column(line, 29) == '.';
}

// The position of a line from column at on, in the coordinate mode of the
// file: a UTM triple, or the latitude (hemisphere letter at column at) and the
// longitude of the DMM or the wider DMS layout, into the current record with
// the signs of its hemisphere letters. Returns why the text there is no
// position (letters, numbers not of the mode's form, out of range), or nullptr.
const char* parse_position_at(CurrentRecord& current, const std::string& line, std::size_t at) {
    CurrentRecord& r = current;
    if (coordinates.mode == CoordinateMode::UTM) {
        const std::string_view triple = columns(line, at, 24);
        if (!utm_text_valid(triple)) return "position not a number";
        parse_utm_position(current, triple);
    } else {
        const bool dms = coordinates.mode == CoordinateMode::DMS;
        const std::size_t latitude_width = dms ? 11 : 10;
        const std::size_t longitude_at = at + latitude_width + 2;  // after a blank and its hemisphere letter
        r.lat_hemisphere = column(line, at);
        r.lon_hemisphere = column(line, longitude_at);
        if (!is_hemisphere_ns(r.lat_hemisphere) || !is_hemisphere_ew(r.lon_hemisphere))
            return "hemisphere letter not valid";
        const std::string_view lat_text = without_blanks(columns(line, at + 1, latitude_width));
        const std::string_view lon_text = without_blanks(columns(line, longitude_at + 1, latitude_width + 1));
        if (!read_coordinate(lat_text, r.latitude) || !read_coordinate(lon_text, r.longitude))
            return "position not a number";
    }
    apply_hemispheres(current);
    if (!position_valid(r.latitude, r.longitude)) return "position out of range";
    return nullptr;
}

// The text of a numeric piece up to the next ';'.
std::string_view piece_text(std::string_view text) { return text.substr(0, text.find(';')); }

bool optional_integer(std::string_view text) { return is_blank_text(text) || is_integer_text(text); }

}  // namespace

const char* parse_text_line(CurrentRecord& current, const std::string& text, PositionShift shift) {
    CurrentRecord& r = current;
    r.record_type = column(text, 0);
    if (r.record_type == 'E' || r.record_type == 'N' || r.record_type == 'R') {
        r.ident.clear();
        r.comment.clear();
        return nullptr;
    }
    const bool dms = coordinates.mode == CoordinateMode::DMS;

    if (r.record_type == 'I') {
        const std::string_view symbol = piece_text(columns(text, 29));
        if (!optional_integer(symbol)) return "symbol not a number";
        r.symbol = to_int16(leading_long(symbol));
        if (const char* why = parse_position_at(current, text, 3)) return why;
        if (shift == PositionShift::input_to_wgs84) shift_input_to_wgs84(current);
        return nullptr;
    }

    // The short-name form (6-character ident, position from column 10) is
    // widened to the 15-character layout; a track point has no ident, and
    // its position moves to column 19.
    std::string& widened = reader_state.widened;
    const std::string* source = &text;
    if (is_short_name_form(text)) {
        widened = text;
        widened.insert(10, 9, ' ');
        source = &widened;
    }
    if (r.record_type == 'T') {
        const std::string_view rest = columns(*source, 3);
        if (source == &widened) {
            widened.replace(0, 3, "T                  ");
        } else {
            widened.assign(1, 'T');
            widened.append(18, ' ').append(rest);
        }
        source = &widened;
    }
    const std::string& line = *source;

    const std::size_t k = dms ? 2 : 0;
    if (const char* why = parse_position_at(current, line, 19)) return why;
    r.ident = columns(line, 3, 15);
    r.comment.assign(1, ' ');
    if (line.size() > 69 + k) {
        const std::string_view comment = columns(line, 69 + k);
        r.comment = comment.substr(0, std::min(comment.find(';'), kMaxCommentTaken));
    }
    if (line.size() <= 44 + k)
        r.date_text = local_now_date_text(current);
    else
        r.date_text = columns(line, 44 + k, 24);
    parse_date_text(current, r.date_text);

    set_hemispheres(current);
    if (shift == PositionShift::input_to_wgs84) shift_input_to_wgs84(current);
    return nullptr;
}

void parse_route_header(CurrentRecord& current, Stores& stores, const std::string& text) {
    if (text.size() < 3 || text[0] != 'R' || text[1] != ' ' || text[2] != ' ') return;
    const std::string line = text.substr(0, kMaxRouteHeaderLength);
    CurrentRecord& r = current;
    r.route_name = line.size() <= 6 ? std::string(" ") : semicolon_safe(line.substr(6));
    convert_to_utf8_in_place(r.route_name, charsets.input);
    r.comment = r.route_name;
    stores.in_route = true;
    const std::size_t end = line.find(' ', 3);
    r.ident = line.substr(3, end == std::string::npos ? std::string::npos : end - 3);
    stores.route_number = route_number_of(r.ident);
    stores.route_point_index = 0;
}

namespace {

// The route number of an R line (up to the blank after it) is a whole number,
// or missing.
bool route_number_valid(const std::string& line) {
    if (line.size() < 3 || line[0] != 'R' || line[1] != ' ' || line[2] != ' ') return true;
    const std::string_view number = columns(line, 3);
    return optional_integer(number.substr(0, number.find(' ')));
}

// The pieces "symbol;display;sa6_value[;distance]" of a W or P line: the text
// after its first ';' behind the ident columns (an ident may hold a ';').
// The reason why a piece is not a number, or nullptr.
const char* read_line_pieces(CurrentRecord& current, const std::string& line, char type) {
    CurrentRecord& r = current;
    r.symbol = to_int16(settings.default_garmin_symbol);
    r.display = 1;
    // A P line without its distance piece stores a radius of 0.
    if (type == 'P') r.proximity_distance = 0;
    const std::size_t ident_end = is_short_name_form(line) ? 9 : 18;
    const std::size_t semicolon = line.find(';', std::min(ident_end, line.size()));
    if (semicolon == std::string::npos) return nullptr;
    std::string pieces = line.substr(semicolon + 1);
    FieldSplitter split(pieces.data());
    const char* symbol = split.next(";");
    const char* display = symbol ? split.next(";") : nullptr;
    const char* sa6 = display ? split.next(";") : nullptr;
    const char* distance = type == 'P' && sa6 ? split.next(";") : nullptr;
    if (symbol && !optional_integer(symbol)) return "symbol not a number";
    if (display && !optional_integer(display)) return "display not a number";
    if (sa6 && !optional_integer(sa6)) return "value not a number";
    if (distance && !is_blank_text(distance) && !is_decimal_text(distance)) return "distance not a number";
    if (symbol) r.symbol = to_int16(leading_long(symbol));
    if (display) r.display = to_int16(leading_long(display));
    if (sa6) r.sa6_value = static_cast<int32_t>(leading_long(sa6));
    if (distance) r.proximity_distance = to_float(leading_double(distance));
    return nullptr;
}

// Text that goes into a stored record keeps its field structure: ';' becomes
// ':' in every text, and a date text (which holds neither) loses '!' too.
void keep_record_structure(CurrentRecord& current) {
    CurrentRecord& r = current;
    make_semicolon_safe(r.ident);
    make_semicolon_safe(r.comment);
    for (char& c : r.date_text)
        if (c == ';' || c == '!') c = ':';
}

// Pushes the current record as a track point, the first of a segment ('N')
// when a segment start is pending or it is the first point.
void push_track_point(CurrentRecord& current, Stores& stores) {
    CurrentRecord& r = current;
    if (stores.new_segment_pending) {
        stores.new_segment_pending = false;
        r.record_name[0] = 'N';
    }
    if (stores.first_track_point) {
        stores.first_track_point = false;
        r.record_name[0] = 'N';
    }
    push_track(current, stores);
}

// The name a record is stored under: "type;format;ident;comment" in upper case.
void set_record_name(CurrentRecord& current) {
    CurrentRecord& r = current;
    std::string& name = r.record_name;
    name.assign(1, r.record_type).append(";");
    append_int(name, r.format_number);
    name.append(";").append(r.ident).append(";").append(r.comment);
    name = stored_name(std::move(name));
    trim_blanks(name);
}

// Pushes the current record of a W line: a point of the route being read,
// or a waypoint.
void push_line_waypoint(CurrentRecord& current, Stores& stores) {
    if (stores.in_route) {
        if (reader_state.native_file) check_native_route_point(stores);
        push_route_and_waypoint(current, stores);
        return;
    }
    stores.route_point_index = 0;
    push_waypoint(current, stores);
}

// store_line, with the reason why the line was not stored (nullptr: stored).
const char* store_native_line(CurrentRecord& current, Stores& stores, const std::string& line, PositionShift shift) {
    if (line.empty()) return nullptr;
    const char type = line[0];
    if (type == 'D') {
        select_datum(line);
        return nullptr;
    }
    if (type == 'R' && !route_number_valid(line)) {
        // The points after it belong to no route.
        stores.in_route = false;
        return "route number not a number";
    }
    CurrentRecord& r = current;
    if (const char* why = parse_text_line(current, line, shift)) return why;
    if (type == 'W' || type == 'P')
        if (const char* why = read_line_pieces(current, line, type)) return why;
    trim_blanks(r.ident);
    trim_blanks(r.comment);
    keep_record_structure(current);
    set_record_name(current);
    std::string& name = r.record_name;

    switch (type) {
        case 'E':
            stores.in_route = false;
            stores.route_point_index = 0;
            break;
        case 'I': push_icon(current, stores); break;
        case 'N':
            stores.new_segment_pending = true;
            stores.first_track_point = false;
            break;
        case 'R': parse_route_header(current, stores, line); break;
        case 'W': push_line_waypoint(current, stores); break;
        case 'P':
            push_proximity(current, stores);
            r.record_name[0] = 'W';
            push_waypoint(current, stores);
            break;
        case 'T':
            // A track point's name is never decoded; a '!' in it would end it early.
            for (char& c : name)
                if (c == '!') c = ':';
            push_track_point(current, stores);
            break;
        default: break;
    }
    return nullptr;
}

}  // namespace

bool store_line(CurrentRecord& current, Stores& stores, const std::string& line,
                PositionShift shift) { return store_native_line(current, stores, line, shift) == nullptr; }

bool store_dmm_track_point(CurrentRecord& current, Stores& stores, double latitude, double longitude,
                           const std::string& date) {
    // A date the line would not carry whole as its last field, or a mode in
    // which the line reads otherwise, takes the line itself.
    bool plain_date = date.size() == 24 && date.back() != ' ';
    for (const char c : date)
        if (c == ';' || c == '!') plain_date = false;
    if (coordinates.mode != CoordinateMode::DMM || !plain_date) {
        std::string native = "T  ";
        native += format_lat_dmm(current, latitude);
        native += ' ';
        native += format_lon_dmm(current, longitude);
        native += ' ';
        native += date;
        trim_blanks(native);
        return store_line(current, stores, native, PositionShift::none);
    }
    // What parse_text_line and store_native_line make of that line: the
    // position as its DMM texts read back, no ident, a blank comment that
    // trimming empties, the date at its column, the name "T;format;;".
    CurrentRecord& r = current;
    r.record_type = 'T';
    r.latitude = dmm_latitude(current, latitude);
    r.longitude = dmm_longitude(current, longitude);
    if (!position_valid(r.latitude, r.longitude)) return false;
    r.ident.clear();
    r.comment.clear();
    r.date_text = date;
    parse_date_text(current, r.date_text);
    set_hemispheres(current);
    std::string& name = r.record_name;
    name.assign("T;");
    append_int(name, r.format_number);
    name += ";;";
    push_track_point(current, stores);
    return true;
}

bool store_dmm_waypoint(CurrentRecord& current, Stores& stores, double latitude, double longitude,
                        std::string_view ident, const std::string& date,
                        std::string_view comment, int symbol, int display) {
    // A text of the line ends at a NUL byte, as "%s" ends it.
    ident = ident.substr(0, ident.find('\0'));
    comment = comment.substr(0, comment.find('\0'));
    // The line's columns hold only a date of 24 characters and an ident of
    // at most 15; a ';' in a text would start the numeric pieces early.
    const auto holds = [](std::string_view text, char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    const bool plain = date.size() == 24 && ident.size() <= kIdentLength && coordinates.mode == CoordinateMode::DMM &&
                       !holds(date, ';') && !holds(date, '!') && !holds(date, '\0') && !holds(ident, ';') &&
                       !holds(comment, ';');
    if (!plain) {
        // "W  %-15s %s %s %s %s;%d;%d"
        std::string line = "W  ";
        append_padded(line, ident, kIdentLength, true);
        line += ' ';
        line += format_lat_dmm(current, latitude);
        line += ' ';
        line += format_lon_dmm(current, longitude);
        line += ' ';
        line += date.c_str();
        line += ' ';
        line += comment;
        line += ';';
        append_int(line, symbol);
        line += ';';
        append_int(line, display);
        return store_line(current, stores, line, PositionShift::none);
    }
    // What parse_text_line, read_line_pieces and store_native_line make of
    // that line: the position as its DMM texts read back, the ident and the
    // comment (cut to what a line gives) trimmed, the pieces' numbers.
    CurrentRecord& r = current;
    r.record_type = 'W';
    r.latitude = dmm_latitude(current, latitude);
    r.longitude = dmm_longitude(current, longitude);
    if (!position_valid(r.latitude, r.longitude)) return false;
    r.ident.assign(ident);
    r.comment.assign(comment.substr(0, kMaxCommentTaken));
    r.date_text = date;
    parse_date_text(current, r.date_text);
    set_hemispheres(current);
    r.symbol = to_int16(symbol);
    r.display = to_int16(display);
    trim_blanks(r.ident);
    trim_blanks(r.comment);
    set_record_name(current);
    push_line_waypoint(current, stores);
    return true;
}

void read_text_file(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    coordinates.mode = CoordinateMode::DMM;
    // Its own lines, not those other readers hand over, have the format's limits.
    reader_state.native_file = true;
    reader_state.utm_detection = true;
    LineSource source(run.input_file);
    std::string line;
    while (source.next(line)) {
        reset_record_details(current);
        const long number = source.number();
        if (source.too_long()) {
            // Comment lines may be of any length; a record is never cut in pieces.
            if (begins_record_or_mode(line)) report_skipped("line", number, kLineTooLong);
            continue;
        }
        strip_newlines(line);
        // Lines of the degree-sign layout begin with a digit or with a name
        // (whatever its first letter); both skip the checks of native lines.
        const bool foreign = is_digit(column(line, 0)) || is_degree_line(line);
        if (!foreign) {
            if (!begins_with_one_of(line, "DMNPWREIT!")) continue;
            trim_blanks(line);
            if (line.size() < 2) continue;
            if (line[0] == '!') {
                if (option_line_hook) option_line_hook(current, stores, line);
                continue;
            }
            if (line[0] == 'M') {
                set_coordinate_mode(line);
                continue;
            }
            if (line[0] == 'W') read_continuation_lines(current, source);
        }
        const unsigned char last = static_cast<unsigned char>(line.back());
        if (last == 255 || last == 127) line.pop_back();
        if (line.empty()) continue;
        if (is_degree_line(line)) convert_degree_line(current, stores, line);
        if (line.empty()) continue;
        if (line[0] != 'N' && line[0] != 'D' && !(column(line, 1) == ' ' && column(line, 2) == ' ')) continue;

        detect_utm(line);
        if (const char* why = store_native_line(current, stores, line, PositionShift::input_to_wgs84)) {
            report_skipped("line", number, why);
            continue;
        }
        ++stores.records_read;
    }
    reader_state.native_file = false;
    coordinates.mode = CoordinateMode::DMM;
}

void reset_text_reader_state() { reader_state = TextReaderState{}; }

namespace {
const RunResetStep reset_at_start{&reset_text_reader_state};
}  // namespace

}  // namespace tesk
