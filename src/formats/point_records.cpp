#include "formats/point_records.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "formats/ozi_common.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;    // what a stored record's ident keeps
constexpr std::size_t kCommentLength = 80;  // the working record's comment
constexpr std::size_t kFullTextLength = 4096;  // the longest name, comment or description kept
constexpr int32_t kDaysUnixToGarmin = 7304;  // 1970-01-01 to 1989-12-31

// The blanks XML and JSON allow around a value.
bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The date text of the last day a time read fell on.
struct DayCache {
    int64_t day = 0;  // days since 1970-01-01
    std::string text;
    bool valid = false;
    // The date part ("2000-03-07") of the last time given in UTC and the
    // text of that day at 00:00:00.
    char zulu_prefix[10] = {};
    std::string zulu_day_text;
    bool zulu_prefix_valid = false;
};

DayCache day_cache;

void set_position(CurrentRecord& current, const PointText& p) {
    current.latitude = p.latitude;
    current.longitude = p.longitude;
    set_hemispheres(current);
}

// The time of the point, or none: then date_text holds the stand-in
// (file_time) that formats which must write a time write.
void set_date(CurrentRecord& current, const PointText& p, const std::string& file_time) {
    RecordExtras& extras = current.extras;
    TimeRead state = p.time_read;
    long line = p.time_line;
    if (state == TimeRead::read) {
        current.date_text = p.date_text;
        extras.fraction = p.fraction;
        return;
    }
    if (state == TimeRead::text && !is_blank_text(p.time)) {
        if (xml_time_to_date_text(p.time, current.date_text, &extras.fraction)) return;
        state = TimeRead::bad;
        // Where the reader noted the time's own line, else the point's.
        if (line == 0) line = p.line;
    }
    if (state == TimeRead::bad) report_bad_time(p.time, line);
    current.date_text = file_time;
    extras.no_time = true;
}

void set_point_altitude(CurrentRecord& current, const PointText& p) {
    double metres = 0;
    if (p.has_altitude)
        set_altitude(current, p.altitude);
    else if (parse_number(p.ele, metres))
        set_altitude(current, metres);
    else
        clear_altitude(current);
}

// A text of the file as the extras of a record keep it: blanks around it
// removed, line breaks kept (CR LF as LF), other control characters as
// blanks, at most kFullTextLength bytes and no UTF-8 character split.
void assign_full_text_of(std::string& out, std::string_view text) {
    out.clear();
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    if (text.empty()) return;
    out.reserve(text.size() < kFullTextLength ? text.size() : kFullTextLength);
    for (std::size_t i = 0; i < text.size() && out.size() < kFullTextLength; ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += c == '\n' || c == '\r' ? '\n' : u < 32 || u == 127 ? ' ' : c;
    }
    if (out.size() >= kFullTextLength) {
        std::size_t cut = kFullTextLength;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
}

// Most texts of a track point are not given: those cost a test.
inline void assign_full_text(std::string& out, std::string_view text) {
    if (text.empty())
        out.clear();
    else
        assign_full_text_of(out, text);
}

std::string full_text(std::string_view text) {
    std::string out;
    assign_full_text(out, text);
    return out;
}

// What every kind of point keeps beyond its fixed fields: the description,
// links and type.
void set_point_extras(CurrentRecord& current, const PointText& p) {
    RecordExtras& extras = current.extras;
    assign_full_text(extras.description, p.desc);
    assign_full_text(extras.type, p.type);
    extras.links.clear();
    if (p.links.empty()) return;
    for (const RecordLink& link : p.links) {
        RecordLink kept{full_text(link.url), full_text(link.text)};
        if (!kept.url.empty()) extras.links.push_back(std::move(kept));
    }
}

// The fields of a waypoint or route point, as the native line bridge would
// set them for a waypoint line. The ident and comment keep the widths of the
// classic formats; the full name and comment go with the extras.
void set_waypoint_fields(CurrentRecord& current, const PointText& p, const std::string& file_time) {
    CurrentRecord& r = current;
    // What the reader measured with the point is in the extras already.
    RecordExtras measured = std::move(r.extras);
    reset_record_details(current);
    r.extras = std::move(measured);
    r.record_type = 'W';
    std::string full_name = full_text(p.name);
    r.ident = record_text(full_name, kIdentLength);
    if (full_name != r.ident) r.extras.name = full_name;
    std::string full_comment = full_text(p.cmt);
    r.comment = record_text(full_comment, kCommentLength);
    if (full_comment != r.comment) r.extras.comment = std::move(full_comment);
    // The classic formats have a comment only: the description, or else a
    // name longer than the ident, stands in for a missing one there.
    if (r.comment.empty()) {
        r.comment = record_text(p.desc, kCommentLength);
        if (r.comment.empty() && !r.extras.name.empty()) r.comment = record_text(full_name, kCommentLength);
        r.extras.comment_copied = !r.comment.empty();
    }
    r.record_name.assign("W;0;").append(r.ident).append(";").append(r.comment);
    set_date(current, p, file_time);
    parse_date_text(current, r.date_text);
    set_position(current, p);
    if (!p.sym.empty()) set_symbol_from_gpx(r, p.sym);
    set_point_altitude(current, p);
    set_point_extras(current, p);
}

}  // namespace

void report_unreadable_input(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    vreport_damaged_input(format, arguments);
    va_end(arguments);
}

bool parse_number(std::string_view text, double& value) {
    if (parse_plain_decimal(text.data(), text.data() + text.size(), value)) return true;
    while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    if (parse_plain_decimal(text.data(), text.data() + text.size(), value)) return true;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string record_text(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(text.size() < limit ? text.size() : limit);
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += u < 32 || u == 127 ? ' ' : c == ';' ? ':' : c;
    }
    trim_blanks(out);
    if (out.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        trim_blanks(out);
    }
    return out;
}

namespace {

// The common form of a track, "YYYY-MM-DDThh:mm:ssZ" on the day of the point
// before: only the clock is read. False when the text is not of that form.
bool zulu_time_on_cached_day(std::string_view text, std::string& date_text) {
    const DayCache& cache = day_cache;
    if (!cache.zulu_prefix_valid || text.size() != 20) return false;
    const char* t = text.data();
    if (t[10] != 'T' || t[19] != 'Z' || std::memcmp(t, cache.zulu_prefix, 10) != 0) return false;
    // The clock "hh:mm:ss" as one word, byte i of the text in byte i: its
    // colons, then its digits (a byte from '0' to '9' has 3 as its high
    // half, and still has it with 6 added), then the ranges.
    uint64_t clock;
    std::memcpy(&clock, t + 11, 8);
    constexpr uint64_t kColons = 0x0000FF0000FF0000u, kDigits = 0xFFFF00FFFF00FFFFu;
    constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u & kDigits, kThrees = 0x3030303030303030u & kDigits;
    if ((clock & kColons) != (0x3A3A3A3A3A3A3A3Au & kColons) || (clock & kHighHalves) != kThrees ||
        ((clock + 0x0606060606060606u) & kHighHalves) != kThrees)
        return false;
    const char* c = t + 11;
    if ((c[0] - '0') * 10 + (c[1] - '0') >= 24 || c[3] >= '6' || c[6] >= '6') return false;
    // The text of the day ("Tue Mar 07 00:00:00 2000"), written over in
    // place when it has its length, and the clock in it at the same place.
    const std::string& day = cache.zulu_day_text;
    constexpr std::size_t kDayLength = 24;  // of the years 1000 to 9999
    if (date_text.size() == kDayLength && day.size() == kDayLength)
        std::memcpy(date_text.data(), day.data(), kDayLength);
    else if (date_text.size() == day.size())
        std::memcpy(date_text.data(), day.data(), day.size());
    else
        date_text = day;
    std::memcpy(date_text.data() + 11, c, 8);
    return true;
}

// An ISO 8601 time (blanks around it allowed, a fraction, Z or an offset)
// as seconds since the Garmin epoch in UTC, with its fraction's digits
// without trailing zeros; false for anything else or an impossible date.
// The text is left trimmed of its blanks.
bool parse_xml_time(std::string_view& text, int64_t& seconds, long& offset_seconds, std::string* fraction) {
    while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
    std::size_t at = 0;
    auto digits = [&](std::size_t count, long& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        at += count;
        return true;
    };
    auto expect = [&](const char* choices) {
        if (at >= text.size() || !std::strchr(choices, text[at]) || text[at] == '\0') return false;
        ++at;
        return true;
    };
    long year, month, day, hour, minute, second;
    if (!digits(4, year) || !expect("-") || !digits(2, month) || !expect("-") || !digits(2, day) || !expect("Tt ") ||
        !digits(2, hour) || !expect(":") || !digits(2, minute) || !expect(":") || !digits(2, second))
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return false;
        constexpr std::size_t kFractionDigits = 9;  // nanoseconds: finer than any receiver
        // Trailing zeros say nothing: ".500" is kept as "5", ".000" as none,
        // so that the points of a logger that writes them cost nothing extra.
        if (fraction) {
            std::string_view digits = text.substr(first, std::min(at - first, kFractionDigits));
            while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
            fraction->assign(digits);
        }
    }
    offset_seconds = 0;
    if (at < text.size()) {
        if (text[at] == 'Z' || text[at] == 'z') {
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            const long sign = text[at] == '-' ? -1 : 1;
            ++at;
            long zone_hour, zone_minute = 0;
            if (!digits(2, zone_hour)) return false;
            if (at < text.size() && text[at] == ':') ++at;
            if (at < text.size() && !digits(2, zone_minute)) return false;
            if (zone_hour > 14 || zone_minute > 59) return false;
            offset_seconds = sign * (zone_hour * 3600 + zone_minute * 60);
        }
    }
    if (at != text.size()) return false;
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!calendar_fields_valid(month, day, year, hour, minute, second) || day > kDaysInMonth[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    const int64_t days =
        static_cast<int64_t>(day_number(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year))) +
        kDaysUnixToGarmin;
    seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
    return true;
}

}  // namespace

bool xml_time_to_date_text(std::string_view text, std::string& date_text, std::string* fraction) {
    if (fraction) fraction->clear();
    if (zulu_time_on_cached_day(text, date_text)) return true;
    int64_t seconds = 0;
    long offset_seconds = 0;
    if (!parse_xml_time(text, seconds, offset_seconds, fraction)) return false;
    DayCache& cache = day_cache;
    // The points of a track mostly share their day: its text is made once
    // and only the clock is written for each point.
    const int64_t utc_day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    if (!cache.valid || cache.day != utc_day) {
        if (!unix_seconds_to_text(utc_day * 86400, cache.text)) return false;
        cache.day = utc_day;
        cache.valid = true;
    }
    const int64_t clock = seconds - utc_day * 86400;
    date_text = cache.text;
    // A time in UTC gives its day's text to the fast path above.
    cache.zulu_prefix_valid = offset_seconds == 0 && text.size() >= 10;
    if (cache.zulu_prefix_valid) {
        std::memcpy(cache.zulu_prefix, text.data(), 10);
        cache.zulu_day_text = cache.text;
    }
    const int fields[3] = {static_cast<int>(clock / 3600), static_cast<int>(clock / 60 % 60), static_cast<int>(clock % 60)};
    for (int i = 0; i < 3; ++i) {
        date_text[11 + 3 * i] = static_cast<char>('0' + fields[i] / 10);
        date_text[12 + 3 * i] = static_cast<char>('0' + fields[i] % 10);
    }
    return true;
}

void reset_xml_time_state() { day_cache = DayCache{}; }

void read_point_time(PointText& p, long line) {
    if (p.time.empty() || is_blank_text(p.time)) {
        p.time_read = TimeRead::text;
        p.time.clear();
        return;
    }
    if (xml_time_to_date_text(p.time, p.date_text, &p.fraction)) {
        p.time_read = TimeRead::read;
    } else {
        p.time_read = TimeRead::bad;
        p.time_line = line;
    }
}

void report_bad_time(std::string_view time, long line) {
    std::string shown(time.substr(0, 64));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    trim_blanks(shown);
    if (line > 0)
        std::fprintf(stderr, "File '%s' line %ld: time '%s' not understood: the point has no time\n",
                     run.input_path.c_str(), line, shown.c_str());
    else
        std::fprintf(stderr, "File '%s': time '%s' not understood: the point has no time\n", run.input_path.c_str(),
                     shown.c_str());
}

bool append_iso_time(CurrentRecord& current, std::string& out) {
    CurrentRecord& r = current;
    parse_date_text(current, r.date_text);
    if (!calendar_fields_valid(r.month, r.day, r.year, r.hour, r.minute, r.second)) return false;
    append_iso_time_text(out, r.year, r.month, r.day, r.hour, r.minute, r.second);
    return true;
}

bool append_record_time(CurrentRecord& current, std::string& out) {
    if (current.extras.no_time || !append_iso_time(current, out)) return false;
    const std::string& fraction = current.extras.fraction;
    if (!fraction.empty()) {
        out.pop_back();  // the 'Z'
        out += '.';
        out += fraction;
        out += 'Z';
    }
    return true;
}

std::size_t utf8_sequence_length(const unsigned char* s, std::size_t n) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    std::size_t length = 0;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4;
    bool valid = length > 0 && length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) valid = (s[k] & 0xC0) == 0x80;
    if (valid && length == 3) {
        const unsigned code = ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6);
        valid = code >= 0x800 && (code < 0xD800 || code > 0xDFFF) && code < 0xFFC0;  // no surrogates, no FFFE/FFFF
    }
    if (valid && length == 4) {
        const unsigned code = ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12);
        valid = code >= 0x10000 && code <= 0x10FFFF;
    }
    return valid ? length : 0;
}

void append_degrees(std::string& out, double value) {
    const std::size_t start = out.size();
    append_fixed(out, value, 7);
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    if (out.compare(start, std::string::npos, "-0") == 0) out.erase(start, 1);
}

void append_utf8_text(std::string& out, std::string_view text, void (*ascii)(std::string& out, char c)) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ascii(out, static_cast<char>(c));
            ++i;
            continue;
        }
        if (const std::size_t length = utf8_sequence_length(s + i, n - i); length > 0) {
            out.append(text.data() + i, length);
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
}

void append_xml_text(std::string& out, std::string_view text) {
    // The bytes that need care: controls, what XML gives a meaning, and
    // every byte beyond ASCII (a part of a character to check).
    static constexpr auto kNeedsCare = [] {
        std::array<bool, 256> care{};
        for (int c = 0; c < 32; ++c) care[c] = true;
        for (int c = 128; c < 256; ++c) care[c] = true;
        for (const char c : {'\x7F', '&', '<', '>', '"', '\''}) care[static_cast<unsigned char>(c)] = true;
        return care;
    }();
    // The characters before the first that needs care go out as one piece.
    std::size_t plain = 0;
    while (plain < text.size() && !kNeedsCare[static_cast<unsigned char>(text[plain])]) ++plain;
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    text.remove_prefix(plain);
    append_utf8_text(out, text, [](std::string& o, char c) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&apos;"; break;
            // Line breaks and tabs are kept (descriptions of many lines).
            case '\n':
            case '\t': o += c; break;
            default: o += static_cast<unsigned char>(c) < 32 || c == 127 ? ' ' : c; break;
        }
    });
}

void append_element(std::string& out, const char* indent, const char* tag, std::string_view text) {
    // Each tag written in one piece: most elements hold a short text.
    const std::size_t indent_length = std::strlen(indent), tag_length = std::strlen(tag);
    std::size_t at = out.size();
    out.resize(at + indent_length + tag_length + 2);
    char* p = out.data() + at;
    std::memcpy(p, indent, indent_length);
    p += indent_length;
    *p++ = '<';
    std::memcpy(p, tag, tag_length);
    p[tag_length] = '>';
    append_xml_text(out, text);
    at = out.size();
    out.resize(at + tag_length + 4);
    p = out.data() + at;
    *p++ = '<';
    *p++ = '/';
    std::memcpy(p, tag, tag_length);
    p += tag_length;
    *p++ = '>';
    *p = '\n';
}

std::string trimmed(const std::string& text) {
    std::string out = text;
    trim_blanks(out);
    return out;
}

void PointText::clear() {
    name.clear();
    cmt.clear();
    desc.clear();
    sym.clear();
    time.clear();
    ele.clear();
    type.clear();
    links.clear();
    has_position = false;
    has_altitude = false;
    time_read = TimeRead::text;
    date_text.clear();
    fraction.clear();
    time_line = 0;
}

void PointStore::begin_file() {
    file_time = current.date_text;
    next_route_number = first_free_route_number(stores);
    route_started = false;
    segment_pending = true;
}

void PointStore::begin_route() {
    route_name.clear();
    route_number_text.clear();
    route_desc.clear();
    route_type.clear();
    route_started = false;
}

void PointStore::end_route() {
    // The route ends with its element; a waypoint after it is no route point.
    stores.in_route = false;
    stores.route_point_index = 0;
    route_started = false;
}

void PointStore::store(const PointText& p, PointKind kind, const char* unit) {
    if (!p.has_position || !position_valid(p.latitude, p.longitude)) {
        report_skipped(unit, p.line, p.has_position ? "position out of range" : "no lat and lon");
        // What the reader set aside for the point goes with it.
        current.extras.clear();
        return;
    }
    CurrentRecord& r = current;
    switch (kind) {
        case PointKind::waypoint:
            set_waypoint_fields(current, p, file_time);
            stores.in_route = false;
            stores.route_point_index = 0;
            ++stores.records_read;
            push_waypoint(current, stores);
            break;
        case PointKind::route_point: {
            const bool first = !route_started;
            if (first) {
                double given = -1;
                int number = next_route_number;
                if (parse_number(route_number_text, given) && given >= 0 && given <= kHighestRouteNumber &&
                    given == static_cast<int>(given))
                    number = static_cast<int>(given);
                if (number >= next_route_number) next_route_number = number + 1;
                stores.route_number = number;
                stores.route_point_index = 0;
                route_started = true;
            }
            set_waypoint_fields(current, p, file_time);
            r.route_name = record_text(route_name, 254);
            stores.in_route = true;
            ++stores.records_read;
            if (first) {
                r.extras.group_name = full_text(route_name);
                if (r.extras.group_name == r.route_name) r.extras.group_name.clear();
                r.extras.group_description = full_text(route_desc);
                r.extras.group_type = full_text(route_type);
            }
            push_route_and_waypoint(current, stores);
            break;
        }
        case PointKind::track_point:
            r.record_type = 'T';
            r.record_name = segment_pending ? "N;0;;" : "T;0;;";
            segment_pending = false;
            set_date(current, p, file_time);
            set_position(current, p);
            set_point_altitude(current, p);
            set_point_extras(current, p);
            // A track point keeps a symbol name only as the file gave it.
            if (!p.sym.empty()) set_symbol_from_gpx(r, p.sym);
            assign_full_text(r.extras.name, p.name);
            assign_full_text(r.extras.comment, p.cmt);
            if (track_pending) {
                track_pending = false;
                r.extras.new_track = true;
                r.extras.group_name = full_text(track.name);
                r.extras.group_description = full_text(track.desc);
                r.extras.group_type = full_text(track.type);
            }
            stores.first_track_point = false;
            stores.new_segment_pending = false;
            ++stores.records_read;
            push_track(current, stores);
            break;
    }
}

void PointStore::end_file() {
    stores.in_route = false;
    stores.route_point_index = 0;
    clear_altitude(current);
}

}  // namespace tesk
