#include "formats/gpx.h"

#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "base/io.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "base/skip_report.h"
#include "formats/ozi_common.h"
#include "formats/point_input.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;    // what a stored record's ident keeps
constexpr std::size_t kCommentLength = 80;  // the working record's comment
// Longest text of one element that is kept; the rest of a longer one is
// dropped, so that no element can make the reader's memory grow.
constexpr std::size_t kMaxElementText = 4096;
constexpr std::size_t kReadChunk = 1 << 18;
constexpr int32_t kDaysUnixToGarmin = 7304;  // 1970-01-01 to 1989-12-31

// The elements the reader acts on; every other one is passed over with all
// it holds (extensions, links, metadata).
enum class Tag : uint8_t { other, gpx, wpt, rte, rtept, trk, trkseg, trkpt, name, cmt, desc, sym, time, ele, number };

// The local name of an element: a namespace prefix ("gpx:wpt") is dropped.
const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Called for every element of the file: one pass finds the local name (after
// a namespace prefix) and its length, then the length picks the candidates.
Tag tag_of(const char* name) {
    const char* local = name;
    const char* p = name;
    for (; *p != '\0'; ++p)
        if (*p == ':') local = p + 1;
    auto is = [local](const char* word, std::size_t length) { return std::memcmp(local, word, length) == 0; };
    switch (p - local) {
        case 3:
            if (is("gpx", 3)) return Tag::gpx;
            if (is("wpt", 3)) return Tag::wpt;
            if (is("rte", 3)) return Tag::rte;
            if (is("trk", 3)) return Tag::trk;
            if (is("cmt", 3)) return Tag::cmt;
            if (is("sym", 3)) return Tag::sym;
            if (is("ele", 3)) return Tag::ele;
            return Tag::other;
        case 4:
            if (is("time", 4)) return Tag::time;
            if (is("name", 4)) return Tag::name;
            if (is("desc", 4)) return Tag::desc;
            return Tag::other;
        case 5:
            if (is("trkpt", 5)) return Tag::trkpt;
            if (is("rtept", 5)) return Tag::rtept;
            return Tag::other;
        case 6:
            if (is("trkseg", 6)) return Tag::trkseg;
            if (is("number", 6)) return Tag::number;
            return Tag::other;
        default: return Tag::other;
    }
}

// The blanks XML allows around a value.
bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A number of at least width digits, zeros in front (years and clock fields).
void append_int_padded_zero(std::string& out, long value, int width) {
    std::string digits;
    append_int(digits, value);
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
    out += digits;
}

bool is_point(Tag t) { return t == Tag::wpt || t == Tag::rtept || t == Tag::trkpt; }

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Plain decimals of up to 15 digits (every coordinate and altitude of a real
// file): the digits as an integer over a power of ten are two exact doubles
// and one correctly rounded division, the value from_chars gives. False when
// the text is of another form.
bool parse_plain_decimal(const char* p, const char* end, double& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    unsigned long long mantissa = 0;
    int digits = 0, decimals = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10 && digits < 16; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && static_cast<unsigned>(*p - '0') < 10 && digits + decimals < 16; ++p, ++decimals)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    }
    if (p != end || digits + decimals == 0 || digits + decimals > 15) return false;
    const double v = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    value = negative ? -v : v;
    return true;
}

// A whole text as a number; blanks around it allowed, nothing else.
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

// What the file says about one point.
struct PointText {
    std::string name, cmt, desc, sym, time, ele;
    double latitude = 0, longitude = 0;
    bool has_position = false;
    long line = 0;

    void clear() {
        name.clear();
        cmt.clear();
        desc.clear();
        sym.clear();
        time.clear();
        ele.clear();
        has_position = false;
    }
};

struct GpxReader {
    XML_Parser parser = nullptr;
    std::vector<Tag> open;  // the elements open at the parser's position
    std::string* collecting = nullptr;
    std::size_t collecting_depth = 0;

    PointText point;
    bool in_point = false;

    std::string route_name, route_number_text;
    bool route_started = false;
    int next_route_number = 1;
    bool segment_pending = false;

    std::string file_time;  // for points without a time of their own
    std::string root;       // name of the root element when it is not gpx
};

void set_position(const PointText& p) {
    current.latitude = p.latitude;
    current.longitude = p.longitude;
    set_hemispheres();
}

void set_date(const PointText& p, const std::string& file_time) {
    if (p.time.empty() || !gpx_time_to_date_text(p.time, current.date_text)) current.date_text = file_time;
}

void set_point_altitude(const PointText& p) {
    double metres = 0;
    if (parse_number(p.ele, metres))
        set_altitude(metres);
    else
        clear_altitude();
}

// The fields of a waypoint or route point, as the native line bridge would
// set them for a waypoint line.
void set_waypoint_fields(const GpxReader& reader) {
    const PointText& p = reader.point;
    CurrentRecord& r = current;
    reset_record_details();
    r.record_type = 'W';
    const std::string full_name = record_text(p.name, kCommentLength);
    r.ident = record_text(full_name, kIdentLength);
    r.comment = record_text(p.cmt.empty() ? p.desc : p.cmt, kCommentLength);
    // A name longer than a stored ident survives as the comment when there is none.
    if (r.comment.empty() && full_name.size() > r.ident.size()) r.comment = full_name;
    r.record_name.assign("W;0;").append(r.ident).append(";").append(r.comment);
    set_date(p, reader.file_time);
    parse_date_text(r.date_text);
    set_position(p);
    if (!p.sym.empty()) r.symbol = static_cast<int16_t>(symbol_from_gpx(p.sym));
    set_point_altitude(p);
}

void store_waypoint(GpxReader& reader) {
    set_waypoint_fields(reader);
    stores.in_route = false;
    stores.route_point_index = 0;
    ++stores.records_read;
    push_waypoint();
}

void store_route_point(GpxReader& reader) {
    if (!reader.route_started) {
        double given = -1;
        int number = reader.next_route_number;
        if (parse_number(reader.route_number_text, given) && given >= 0 && given < kRouteNumbers &&
            given == static_cast<int>(given))
            number = static_cast<int>(given);
        if (number >= reader.next_route_number) reader.next_route_number = number + 1;
        stores.route_number = number;
        stores.route_point_index = 0;
        reader.route_started = true;
    }
    set_waypoint_fields(reader);
    current.route_name = record_text(reader.route_name, 254);
    push_route_point_and_waypoint();
}

void store_track_point(GpxReader& reader) {
    const PointText& p = reader.point;
    CurrentRecord& r = current;
    r.record_type = 'T';
    r.record_name = reader.segment_pending ? "N;0;;" : "T;0;;";
    reader.segment_pending = false;
    set_date(p, reader.file_time);
    set_position(p);
    set_point_altitude(p);
    stores.first_track_point = false;
    stores.new_segment_pending = false;
    ++stores.records_read;
    push_track();
}

void store_point(GpxReader& reader, Tag kind) {
    const PointText& p = reader.point;
    if (!p.has_position) {
        report_skipped("line", p.line, "no lat and lon");
        return;
    }
    if (!position_valid(p.latitude, p.longitude)) {
        report_skipped("line", p.line, "position out of range");
        return;
    }
    switch (kind) {
        case Tag::wpt: store_waypoint(reader); break;
        case Tag::rtept: store_route_point(reader); break;
        default: store_track_point(reader); break;
    }
}

void begin_point(GpxReader& reader, const XML_Char** attributes) {
    PointText& p = reader.point;
    p.clear();
    bool has_lat = false, has_lon = false;
    for (const XML_Char** a = attributes; a[0]; a += 2) {
        const char* name = local_name(a[0]);
        if (std::strcmp(name, "lat") == 0) has_lat = parse_number(a[1], p.latitude);
        if (std::strcmp(name, "lon") == 0) has_lon = parse_number(a[1], p.longitude);
    }
    p.has_position = has_lat && has_lon;
    // The line is only wanted for a report; finding it costs the parser a
    // look back over the text, so it is asked for only then.
    if (!p.has_position || !position_valid(p.latitude, p.longitude))
        p.line = static_cast<long>(XML_GetCurrentLineNumber(reader.parser));
    reader.in_point = true;
}

// Where the text of an element goes, by the element and its parent.
std::string* text_target(GpxReader& reader, Tag tag, Tag parent) {
    if (is_point(parent) && reader.in_point) {
        PointText& p = reader.point;
        switch (tag) {
            case Tag::name: return &p.name;
            case Tag::cmt: return &p.cmt;
            case Tag::desc: return &p.desc;
            case Tag::sym: return &p.sym;
            case Tag::time: return &p.time;
            case Tag::ele: return &p.ele;
            default: return nullptr;
        }
    }
    if (parent == Tag::rte) {
        if (tag == Tag::name) return &reader.route_name;
        if (tag == Tag::number) return &reader.route_number_text;
    }
    return nullptr;
}

void XMLCALL character_data(void* data, const XML_Char* text, int length);

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    GpxReader& reader = *static_cast<GpxReader*>(data);
    const Tag tag = tag_of(name);
    if (reader.open.empty() && tag != Tag::gpx) {
        reader.root = name;
        XML_StopParser(reader.parser, XML_FALSE);
        return;
    }
    const Tag parent = reader.open.empty() ? Tag::other : reader.open.back();
    Tag kind = Tag::other;
    switch (tag) {
        case Tag::gpx: kind = reader.open.empty() ? Tag::gpx : Tag::other; break;
        case Tag::wpt:
        case Tag::rte:
        case Tag::trk: kind = parent == Tag::gpx ? tag : Tag::other; break;
        case Tag::rtept: kind = parent == Tag::rte ? tag : Tag::other; break;
        case Tag::trkseg: kind = parent == Tag::trk ? tag : Tag::other; break;
        // A point straight in its track, without a segment, is taken as well.
        case Tag::trkpt: kind = parent == Tag::trkseg || parent == Tag::trk ? tag : Tag::other; break;
        default:
            if (std::string* target = reader.collecting ? nullptr : text_target(reader, tag, parent)) {
                target->clear();
                reader.collecting = target;
                reader.collecting_depth = reader.open.size() + 1;
                // Text is only wanted inside the elements read; elsewhere (the
                // blanks between elements) the parser need not hand it over.
                XML_SetCharacterDataHandler(reader.parser, character_data);
            }
            break;
    }
    switch (kind) {
        case Tag::rte:
            reader.route_name.clear();
            reader.route_number_text.clear();
            reader.route_started = false;
            break;
        case Tag::trk:
        case Tag::trkseg: reader.segment_pending = true; break;
        case Tag::wpt:
        case Tag::rtept:
        case Tag::trkpt: begin_point(reader, attributes); break;
        default: break;
    }
    reader.open.push_back(kind);
}

void XMLCALL end_element(void* data, const XML_Char*) {
    GpxReader& reader = *static_cast<GpxReader*>(data);
    if (reader.open.empty()) return;
    if (reader.collecting && reader.collecting_depth == reader.open.size()) {
        reader.collecting = nullptr;
        XML_SetCharacterDataHandler(reader.parser, nullptr);
    }
    const Tag kind = reader.open.back();
    reader.open.pop_back();
    if (is_point(kind) && reader.in_point) {
        reader.in_point = false;
        store_point(reader, kind);
    } else if (kind == Tag::rte) {
        // The route ends with its element; a waypoint after it is no route point.
        stores.in_route = false;
        stores.route_point_index = 0;
    }
}

void XMLCALL character_data(void* data, const XML_Char* text, int length) {
    GpxReader& reader = *static_cast<GpxReader*>(data);
    std::string* target = reader.collecting;
    if (!target || target->size() >= kMaxElementText) return;
    const std::size_t room = kMaxElementText - target->size();
    target->append(text, static_cast<std::size_t>(length) < room ? static_cast<std::size_t>(length) : room);
}

// Text and attribute values escaped for XML. Bytes that are not UTF-8 (names
// from files of an 8-bit code page) are taken as Latin-1 characters, and
// control characters XML cannot hold become blanks, so that the file is
// always well-formed.
void append_xml_text_piece(std::string& out, std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out += c < 32 || c == 127 ? ' ' : static_cast<char>(c); break;
            }
            ++i;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) valid = (s[i + k] & 0xC0) == 0x80;
        if (valid && length == 3) {
            const unsigned code = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6);
            valid = code >= 0x800 && (code < 0xD800 || code > 0xDFFF) && code < 0xFFC0;  // no surrogates, no FFFE/FFFF
        }
        if (valid && length == 4) {
            const unsigned code = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12);
            valid = code >= 0x10000 && code <= 0x10FFFF;
        }
        if (valid) {
            out.append(text.data() + i, length);
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
}

// The current record's date text as a GPX time, or "" when it holds no valid date.
void append_time(std::string& out, const char* indent) {
    CurrentRecord& r = current;
    parse_date_text(r.date_text);
    if (!calendar_fields_valid(r.month, r.day, r.year, r.hour, r.minute, r.second)) return;
    out += indent;
    out += "<time>";
    append_int_padded_zero(out, r.year, 4);
    out += '-';
    append_int_padded_zero(out, r.month, 2);
    out += '-';
    append_int_padded_zero(out, r.day, 2);
    out += 'T';
    append_int_padded_zero(out, r.hour, 2);
    out += ':';
    append_int_padded_zero(out, r.minute, 2);
    out += ':';
    append_int_padded_zero(out, r.second, 2);
    out += "Z</time>\n";
}

void append_position(std::string& out, const char* tag) {
    out += '<';
    out += tag;
    out += " lat=\"";
    append_fixed(out, current.latitude, 6);
    out += "\" lon=\"";
    append_fixed(out, current.longitude, 6);
    out += "\">\n";
}

void append_altitude_element(std::string& out, const char* indent) {
    if (!current.altitude_known) return;
    out += indent;
    out += "<ele>";
    append_altitude(out, current.altitude);
    out += "</ele>\n";
}

// A waypoint or route point: position, then its elements in the order the
// GPX schema gives them.
void append_waypoint(std::string& out, const char* tag, const char* indent, const char* inner) {
    CurrentRecord& r = current;
    apply_hemispheres();
    out += indent;
    append_position(out, tag);
    append_altitude_element(out, inner);
    append_time(out, inner);
    std::string ident = r.ident;
    trim_blanks(ident);
    if (!ident.empty()) append_element(out, inner, "name", ident);
    std::string comment = r.comment;
    trim_blanks(comment);
    if (!comment.empty()) append_element(out, inner, "cmt", comment);
    append_element(out, inner, "sym", symbol_to_gpx(r.symbol));
    out += indent;
    out += "</";
    out += tag;
    out += ">\n";
}

// The date text of the last day a GPX time fell on.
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

}  // namespace

bool gpx_time_to_date_text(std::string_view text, std::string& date_text) {
    // The common form of a track, "YYYY-MM-DDThh:mm:ssZ" on the day of the
    // point before: only the clock is read.
    DayCache& cache = day_cache;
    if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z' && text[13] == ':' && text[16] == ':' &&
        cache.zulu_prefix_valid && text.compare(0, 10, cache.zulu_prefix, 10) == 0) {
        const char* c = text.data() + 11;
        bool digits = true;
        for (int i : {0, 1, 3, 4, 6, 7}) digits = digits && c[i] >= '0' && c[i] <= '9';
        if (digits && (c[0] - '0') * 10 + (c[1] - '0') < 24 && c[3] < '6' && c[6] < '6') {
            date_text = cache.zulu_day_text;
            for (int i : {0, 1, 3, 4, 6, 7}) date_text[11 + i] = c[i];
            return true;
        }
    }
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
    }
    long offset_seconds = 0;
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
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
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

void reset_gpx_state() { day_cache = DayCache{}; }

void append_element(std::string& out, const char* indent, const char* tag, std::string_view text) {
    out += indent;
    out += '<';
    out += tag;
    out += '>';
    append_xml_text(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

XmlParse parse_xml_file(XML_Parser parser, std::FILE* file, const char* format, const std::string& wrong_root) {
    for (;;) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(kReadChunk));
        if (!buffer) {
            std::fprintf(stderr, "Out of memory reading %s file '%s'\n", format, run.input_path.c_str());
            return XmlParse::damaged;
        }
        const std::size_t got = std::fread(buffer, 1, kReadChunk, file);
        const bool last = got < kReadChunk;
        if (XML_ParseBuffer(parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            if (!wrong_root.empty()) {
                std::fprintf(stderr, "Not a %s file: '%s' (its root element is <%s>)\n", format,
                             run.input_path.c_str(), wrong_root.c_str());
                return XmlParse::wrong_root;
            }
            std::fprintf(stderr, "%s file '%s' is damaged at line %lu, column %lu: %s\n", format,
                         run.input_path.c_str(), static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                         static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)) + 1,
                         XML_ErrorString(XML_GetErrorCode(parser)));
            return XmlParse::damaged;
        }
        if (last) return XmlParse::complete;
    }
}

void append_xml_text(std::string& out, std::string_view text) { append_xml_text_piece(out, text); }

bool root_element_is_gpx(std::FILE* file) { return xml_root_element(file) == "gpx"; }

void skip_leading_blanks(std::FILE* file) {
    int c;
    while ((c = std::fgetc(file)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
    }
    if (c != EOF) std::ungetc(c, file);
}

std::string xml_root_element(std::FILE* file) {
    skip_leading_blanks(file);
    struct Probe {
        XML_Parser parser;
        bool found = false;
        std::string root;
    } probe{XML_ParserCreate(nullptr), false, {}};
    if (!probe.parser) return {};
    XML_SetUserData(probe.parser, &probe);
    XML_SetStartElementHandler(probe.parser, [](void* data, const XML_Char* name, const XML_Char**) {
        Probe& p = *static_cast<Probe*>(data);
        p.found = true;
        p.root = local_name(name);
        XML_StopParser(p.parser, XML_FALSE);
    });
    // The root element comes after the XML declaration, comments and a
    // document type; a few kilobytes hold it in any real file.
    char buffer[4096];
    for (int chunk = 0; chunk < 16 && !probe.found; ++chunk) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (XML_Parse(probe.parser, buffer, static_cast<int>(got), got < sizeof buffer) != XML_STATUS_OK) break;
        if (got < sizeof buffer) break;
    }
    XML_ParserFree(probe.parser);
    return probe.root;
}

bool xml_number(std::string_view text, double& value) { return parse_number(text, value); }

void read_gpx() {
    GpxReader reader;
    reader.parser = XML_ParserCreate(nullptr);
    if (!reader.parser) {
        std::fprintf(stderr, "Out of memory reading GPX file '%s'\n", run.input_path.c_str());
        return;
    }
    reader.file_time = current.date_text;  // the file's time, set when it was opened
    reader.next_route_number = first_free_route_number();
    reader.open.reserve(16);
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, start_element, end_element);
    skip_leading_blanks(run.input_file);
    parse_xml_file(reader.parser, run.input_file, "GPX", reader.root);
    XML_ParserFree(reader.parser);
    stores.in_route = false;
    stores.route_point_index = 0;
    clear_altitude();
}

void write_gpx() {
    Output out;
    if (!open_output(out)) return;
    std::string piece;
    piece.reserve(1 << 16);
    piece +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"tesk\" xmlns=\"http://www.topografix.com/GPX/1/1\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
        "  <metadata>\n";
    current.date_text = now_date_text();
    append_time(piece, "    ");
    piece += "  </metadata>\n";

    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        decode_record(i, kDecodeWaypoint, DecodeShift::none);
        append_waypoint(piece, "wpt", "  ", "    ");
    }
    out.text(piece);
    piece.clear();

    for (int route = 0; route < kRouteNumbers; ++route) {
        bool started = false;
        for (int slot = 1; slot <= kRoutePointSlots; ++slot) {
            const std::string& point = stores.routes[route][slot];
            if (point.empty()) continue;
            decode_record(0, slot == 1 ? kDecodeFirstRoutePoint : kDecodeRoutePoint, DecodeShift::none, &point);
            if (!started) {
                // Only the point in slot 1 carries the route name.
                std::string name = slot == 1 ? current.route_name : std::string();
                trim_blanks(name);
                piece += "  <rte>\n";
                if (!name.empty()) append_element(piece, "    ", "name", name);
                piece += "    <number>";
                append_int(piece, route);
                piece += "</number>\n";
                started = true;
            }
            append_waypoint(piece, "rtept", "    ", "      ");
        }
        if (started) piece += "  </rte>\n";
    }
    out.text(piece);
    piece.clear();

    if (stores.track_count > 0) {
        piece += "  <trk>\n";
        bool in_segment = false;
        for (long long i = 1; i <= stores.track_count; ++i) {
            decode_track_point(i, false);
            if (current.segment_start || !in_segment) {
                if (in_segment) piece += "    </trkseg>\n";
                piece += "    <trkseg>\n";
                in_segment = true;
            }
            piece += "      ";
            append_position(piece, "trkpt");
            append_altitude_element(piece, "        ");
            append_time(piece, "        ");
            piece += "      </trkpt>\n";
            // The track streams through in pieces, so a track of millions of
            // points never stands in memory as a whole.
            if (piece.size() >= (1 << 16) - 512) {
                out.text(piece);
                piece.clear();
            }
        }
        if (in_segment) piece += "    </trkseg>\n";
        piece += "  </trk>\n";
    }
    piece += "</gpx>\n";
    out.text(piece);
    out.close();
}

}  // namespace tesk
