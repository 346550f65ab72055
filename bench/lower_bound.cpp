// The benchmark's lower bounds: the simplest converters that give the same
// bytes as tesk on the benchmark's generated inputs. Each reads its whole
// input at once, cuts lines with memchr, parses numbers with std::from_chars,
// prints them with std::to_chars and writes the output in one block. They
// know only what the generated inputs hold (no altitudes, one datum, ASCII
// names, waypoints already sorted and unique); what tesk does beyond that is
// its own cost. The bare parses (xml, json) stand for readers whose parser
// sets the floor: Expat and RapidJSON with handlers that do nothing.
//
//   tesk_lower_bound MODE INPUT [OUTPUT]
//   MODE: plt-gpl plt-plt plt-gpx txt-plt wpt-wpt wpt-gpx xml json
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <rapidjson/reader.h>
#include <rapidjson/memorystream.h>

#include "store/symbols.h"

namespace {

// Sizes the buffer from fstat, then loops because one read may return less than asked. A file that
// can't be opened ends the process with status 1. Lines and the readers hand out views into the
// returned string, so it must outlive them.
std::string read_all(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    struct stat info {};
    ::fstat(fd, &info);
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::read(fd, data.data() + at, data.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the zero-filled tail when reading stopped before the size fstat gave, so no parser sees
    // padding bytes.
    data.resize(at);
    return data;
}

// Replaces an existing file. The loop carries on after a partial write, and a write that makes no
// progress ends the process with status 1.
void write_all(const char* path, const std::string& data) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path);
        std::exit(1);
    }
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
        if (n <= 0) std::exit(1);
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Lines of a text without their CR LF or LF.
struct Lines {
    const char* p;
    const char* end;
    // The view points into the text and copies nothing. "a\r\n\r\nb" gives "a", an empty line and
    // "b": a last line needs no LF, and a final LF adds no extra empty line.
    bool next(std::string_view& line) {
        if (p >= end) return false;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        line = std::string_view(p, static_cast<std::size_t>(stop - p));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        p = lf ? lf + 1 : end;
        return true;
    }
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// std::from_chars accepts neither leading spaces nor a plus sign, so both are removed first. Text
// that doesn't start with a number leaves v at 0, and anything after the number is ignored.
double to_double(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Reads the leading whole number only: "3.7" gives 3, and an empty field gives 0.
long to_long(std::string_view s) {
    s = trim(s);
    long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Comma fields of a line, 0-based.
std::size_t split(std::string_view line, std::string_view* fields, std::size_t most) {
    std::size_t n = 0;
    while (n < most) {
        const std::size_t comma = line.find(',');
        // With no comma left, comma is npos and substr takes the whole rest as the last field.
        fields[n++] = line.substr(0, comma);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    // At most "most" entries are filled and the rest of the line is dropped: "a,b,c" with most 2
    // gives "a" and "b". Entries past the returned count keep views from an earlier line, so
    // callers must check the count before using them.
    return n;
}

void put_fixed(std::string& out, double v, int decimals) {
    char b[64];
    out.append(b, std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals).ptr);
}

// Right-aligns the number. The width is a minimum: 47.5 with width 11 and 6 decimals becomes two
// spaces and "47.500000", while a longer number is written whole.
void put_padded_fixed(std::string& out, double v, int width, int decimals) {
    char b[64];
    char* e = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals).ptr;
    for (int i = static_cast<int>(e - b); i < width; ++i) out += ' ';
    out.append(b, e);
}

// A width of 0 writes the bare number, which plt_file and wpt_line use.
void put_padded_int(std::string& out, long v, int width) {
    char b[24];
    char* e = std::to_chars(b, b + sizeof b, v).ptr;
    for (int i = static_cast<int>(e - b); i < width; ++i) out += ' ';
    out.append(b, e);
}

// Left-aligns, and text longer than the width is kept whole rather than cut.
void put_padded_text(std::string& out, std::string_view text, std::size_t width) {
    out.append(text);
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// Holds for 0 to 99 only; 7 becomes "07".
void put2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

// A position as the four-decimal DMM text of the store's interchange line
// reads back: whole degrees plus the rounded minutes over 60.
double dmm_rounded(double value) {
    // The work is done on the magnitude and the sign is put back at the end, so north and south,
    // or east and west, round alike.
    const double magnitude = std::fabs(value);
    double degrees = std::floor(magnitude);
    double minutes = (magnitude - degrees) * 60.0;
    char b[64];
    // Rounding goes through text on purpose: 47.123456 has 7.40736 minutes, printed as "7.4074",
    // which reads back as about 47.1234567 degrees.
    const char* e = std::to_chars(b, b + sizeof b, minutes, std::chars_format::fixed, 4).ptr;
    // Minutes just under 60 can round up to a full degree. 12.9999999 has 59.999994 minutes,
    // printed "60.0000", so it becomes 13 degrees and 0 minutes.
    if (std::string_view(b, static_cast<std::size_t>(e - b)) == "60.0000") {
        degrees += 1;
        minutes = 0;
        e = std::to_chars(b, b + sizeof b, minutes, std::chars_format::fixed, 4).ptr;
    }
    double read_minutes = 0;
    std::from_chars(b, e, read_minutes);
    // dmm_text sums in the same way, multiplying by 1.0 / 60 rather than dividing by 60, which can
    // differ in the last bit. Keep the two alike so that both readers give the same double for the
    // same position.
    double sum = 0;
    sum += degrees * 1.0;
    sum += read_minutes * (1.0 / 60);
    return value < 0 ? -sum : sum;
}

// Civil date of days since 1970-01-01 (Howard Hinnant's algorithm).
void civil(int64_t days, int& y, int& m, int& d) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of the counted year
    // and month lengths follow one formula.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to get the floor; doe
    // then stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. For day 0 of 1970, doe is 135080, yoe 369 and doy 306, so mp
    // is 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The inverse of civil, with the same March-based year: January and February count to the year
// before. 2000-03-01 gives era 5 and doe 0, so 730485 - 719468 = 11017.
int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down for negative values too: floor_div(-1, 86400) is -1, not 0. The callers need this to
// keep the second of the day within 0 to 86399 for times before 1970.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds since 1970 of an OziExplorer day count, as the readers take it.
int64_t ozi_seconds(double days) { return static_cast<int64_t>(std::floor((days - 25569.0) * 86400.0 + 0.01)); }

// The OziExplorer day count of whole seconds since 1970.
double ozi_days(int64_t seconds) {
    const int64_t day = floor_div(seconds, 86400);
    const int64_t second_of_day = seconds - day * 86400;
    // Subtracting 7304 here and adding 32873 below amounts to adding 25569, the number ozi_seconds
    // subtracts. The day fraction is added in between, and folding the constants together could
    // change the last bits of the result.
    const double garmin_day = static_cast<double>(day - 7304);
    const int h = static_cast<int>(second_of_day / 3600), mi = static_cast<int>(second_of_day / 60 % 60),
              s = static_cast<int>(second_of_day % 60);
    return garmin_day + (3600.0 * h + 60.0 * mi + s) / 86400.0 + 32873.0;
}

// Writes UTC with whole seconds: 0 gives "1970-01-01T00:00:00Z" and -1 gives
// "1969-12-31T23:59:59Z". The year is not padded.
void put_iso(std::string& out, int64_t seconds) {
    const int64_t day = floor_div(seconds, 86400);
    const int64_t sod = seconds - day * 86400;
    int y, m, d;
    civil(day, y, m, d);
    char b[8];
    out.append(b, std::to_chars(b, b + sizeof b, y).ptr);
    out += '-';
    put2(out, m);
    out += '-';
    put2(out, d);
    out += 'T';
    put2(out, static_cast<int>(sod / 3600));
    out += ':';
    put2(out, static_cast<int>(sod / 60 % 60));
    out += ':';
    put2(out, static_cast<int>(sod % 60));
    out += 'Z';
}

int64_t now_seconds() {
    // A non-empty TESK_NOW replaces the clock, so the time in the GPX metadata can be held fixed
    // and two outputs compared byte for byte.
    if (const char* fixed = std::getenv("TESK_NOW"); fixed && *fixed) return std::strtoll(fixed, nullptr, 10);
    return static_cast<int64_t>(std::time(nullptr));
}

// Seconds since 1970 of a date text "Www Mmm DD hh:mm:ss YYYY".
int64_t date_text_seconds(std::string_view t) {
    static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The offset of the name in the table gives the month: "Mar" is found at 6, and 6 / 3 + 1 = 3.
    // All parts are taken from fixed columns, so the caller must pass the full 24 characters.
    const int month = static_cast<int>(std::string_view(kMonths).find(t.substr(4, 3)) / 3 + 1);
    const int day = static_cast<int>(to_long(t.substr(8, 2)));
    const int h = static_cast<int>(to_long(t.substr(11, 2))), mi = static_cast<int>(to_long(t.substr(14, 2))),
              s = static_cast<int>(to_long(t.substr(17, 2)));
    const int y = static_cast<int>(to_long(t.substr(20, 4)));
    return days_from_civil(y, month, day) * 86400 + h * 3600 + mi * 60 + s;
}

// The readers fill this by position, so the order of the fields matters. Coordinates are signed
// degrees, negative for south and west.
struct Point {
    double latitude, longitude;
    int64_t seconds;
    bool segment_start;
};

const char kGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx version=\"1.1\" creator=\"tesk\" xmlns=\"http://www.topografix.com/GPX/1/1\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\""
    " xmlns:gpxpx=\"http://www.garmin.com/xmlschemas/PowerExtension/v1\""
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\r\n"
    "  <metadata>\r\n    <time>";

// Leaves the gpx element open; main appends the closing tag after the content.
std::string gpx_head() {
    std::string out = kGpxHead;
    put_iso(out, now_seconds());
    out += "</time>\r\n  </metadata>\r\n";
    return out;
}

// The points of a .PLT track or of a native text track, one by one.
// The track's name is the fourth field of line 5 ("0,2,255,name,...").
template <typename Sink>
void read_plt(const std::string& data, Sink sink, std::string* name = nullptr) {
    Lines lines{data.data(), data.data() + data.size()};
    std::string_view line, f[6];
    // Passes over the six header lines, taking the name on the way if the caller asked for it.
    // Only after that do lines count as points.
    for (int i = 0; i < 6 && lines.next(line); ++i)
        if (i == 4 && name && split(line, f, 6) >= 4) *name = trim(f[3]);
    bool first = true;
    while (lines.next(line)) {
        // A short line is skipped before "first" is cleared, so the first usable point still
        // starts a segment whatever its own flag says.
        if (split(line, f, 6) < 5) continue;
        const bool segment = first || to_long(f[2]) == 1;
        first = false;
        sink(Point{dmm_rounded(to_double(f[0])), dmm_rounded(to_double(f[1])), ozi_seconds(to_double(f[4])), segment});
    }
}

double dmm_text(std::string_view t) {
    // The text is a hemisphere letter, degrees, a space and minutes. "N47 07.4074" gives 47 and
    // 7.4074, so about 47.123457; the same text with S gives the negative value.
    const double magnitude = to_double(t.substr(1, t.find(' ') - 1)) * 1.0;
    double sum = 0;
    sum += magnitude;
    sum += to_double(t.substr(t.find(' ') + 1)) * (1.0 / 60);
    return t[0] == 'S' || t[0] == 'W' ? -sum : sum;
}

template <typename Sink>
void read_txt(const std::string& data, Sink sink) {
    Lines lines{data.data(), data.data() + data.size()};
    std::string_view line;
    // Set until a point has been stored, so the first point starts a segment even without an N
    // line before it, and several N lines in a row start only one.
    bool pending = true;
    while (lines.next(line)) {
        if (line.size() > 1 && line[0] == 'N') pending = true;
        // The last column read below ends at 28 + 24 = 52, so this length check keeps every substr
        // within the line.
        if (line.size() < 52 || line[0] != 'T') continue;
        sink(Point{dmm_text(line.substr(3, 11)), dmm_text(line.substr(15, 12)), date_text_seconds(line.substr(28, 24)),
                   pending});
        pending = false;
    }
}

void plt_point(std::string& out, const Point& p) {
    put_padded_fixed(out, p.latitude, 11, 6);
    out += ',';
    put_padded_fixed(out, p.longitude, 11, 6);
    out += p.segment_start ? ",1," : ",0,";
    out += "-777,";
    // Seven decimals of a day are off by at most about 0.0043 seconds, less than the 0.01 that
    // ozi_seconds adds before rounding down, so the time reads back to the same second.
    put_padded_fixed(out, ozi_days(p.seconds), 11, 7);
    out += "\r\n";
}

// Runs after all points are formatted, because the count and the name stand before them in the
// file. The result is a new string, so main can pass its output buffer as the body and assign the
// result back to it.
std::string plt_file(const std::string& body, long count, const std::string& name) {
    std::string out =
        "OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,";
    out += name;
    out += ",0\r\n";
    put_padded_int(out, count, 0);
    out += "\r\n";
    out += body;
    return out;
}

// in_segment belongs to the caller and carries over from point to point. A new segment closes the
// one before it, but the last one is left open for the caller to close.
void gpx_point(std::string& out, const Point& p, bool& in_segment) {
    if (p.segment_start || !in_segment) {
        if (in_segment) out += "    </trkseg>\r\n";
        out += "    <trkseg>\r\n";
        in_segment = true;
    }
    out += "      <trkpt lat=\"";
    put_fixed(out, p.latitude, 6);
    out += "\" lon=\"";
    put_fixed(out, p.longitude, 6);
    out += "\">\r\n        <time>";
    put_iso(out, p.seconds);
    out += "</time>\r\n      </trkpt>\r\n";
}

// Writes the low byte first whatever the byte order of the machine: 3 in 4 bytes is 03 00 00 00.
void put_le(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
}

// A position as the store keeps it: six decimals.
double six_decimals(double v) {
    char b[64];
    char* e = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 6).ptr;
    double back = 0;
    std::from_chars(b, e, back);
    return back;
}

// Each record is 56 bytes: 4 + 4 + 8 + 8 + 24 + 4 + 4. No header or count is written around them,
// so the file is 56 times the number of points.
void gpl_point(std::string& out, const Point& p) {
    uint64_t lat, lon;
    const double latitude = six_decimals(p.latitude), longitude = six_decimals(p.longitude);
    // Copies the bits of the doubles into integers so that put_le can write them; a cast would
    // convert the value instead.
    std::memcpy(&lat, &latitude, 8);
    std::memcpy(&lon, &longitude, 8);
    put_le(out, 3, 4);  // status of a written record
    put_le(out, 0, 4);
    put_le(out, lat, 8);
    put_le(out, lon, 8);
    out.append(24, '\0');
    put_le(out, static_cast<uint32_t>(p.seconds), 4);
    put_le(out, 0, 4);
}

// A waypoint line of a .WPT file.
struct Waypoint {
    // Both are views into the input text, so a Waypoint is valid only while that string lives.
    std::string_view ident, comment;
    double latitude, longitude;
    int64_t seconds;
    long symbol, display;
};

template <typename Sink>
void read_wpt(const std::string& data, Sink sink) {
    Lines lines{data.data(), data.data() + data.size()};
    std::string_view line, f[16];
    // Only steps over the four header lines; the work is done by the condition.
    for (int i = 0; i < 4 && lines.next(line); ++i) {
    }
    while (lines.next(line)) {
        // Fields up to index 12 are used below, so a line that passes has them all freshly set.
        if (split(line, f, 16) < 15) continue;
        // The day count of the file, six decimals, read back to its second.
        sink(Waypoint{trim(f[1]), trim(f[10]), dmm_rounded(to_double(f[2])), dmm_rounded(to_double(f[3])),
                      ozi_seconds(to_double(f[4])), to_long(f[5]), to_long(f[12])});
    }
}

void wpt_line(std::string& out, long n, const Waypoint& w) {
    put_padded_int(out, n, 4);
    out += ',';
    put_padded_text(out, w.ident, 14);
    out += ',';
    put_padded_fixed(out, w.latitude, 11, 6);
    out += ',';
    put_padded_fixed(out, w.longitude, 11, 6);
    out += ',';
    // Rounds up to the next millionth of a day, since rounding to the nearest could read back one
    // second early. Two seconds are 23.148 millionths: 23 would be 1.987 seconds and read as 1,
    // while 24 is 2.074 and reads as 2. Taking off 1e-3 first keeps floating-point noise from
    // pushing an exact value one step up.
    put_padded_fixed(out, std::ceil(ozi_days(w.seconds) * 1e6 - 1e-3) / 1e6, 11, 6);
    out += ',';
    put_padded_int(out, w.symbol, 2);
    out += ", 1, 4,         0,    65535,";
    put_padded_text(out, w.comment, 40);
    out += ", 0,";
    put_padded_int(out, w.display, 0);
    out += ",0, -777\r\n";
}

void gpx_waypoint(std::string& out, const Waypoint& w) {
    out += "  <wpt lat=\"";
    put_fixed(out, w.latitude, 6);
    out += "\" lon=\"";
    put_fixed(out, w.longitude, 6);
    out += "\">\r\n    <time>";
    put_iso(out, w.seconds);
    out += "</time>\r\n";
    // Empty names and comments leave out their element altogether.
    if (!w.ident.empty()) out.append("    <name>").append(w.ident).append("</name>\r\n");
    if (!w.comment.empty()) out.append("    <cmt>").append(w.comment).append("</cmt>\r\n");
    out.append("    <sym>").append(tesk::symbol_to_gpx(tesk::symbol_from_ozi(static_cast<int>(w.symbol))));
    out += "</sym>\r\n  </wpt>\r\n";
}

// An Expat parser whose handlers only count the elements: the least a
// reader's handlers can do.
XML_Parser counting_parser(long& elements) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The parser keeps the address of the caller's counter, so the counter must live as long as
    // the parser. The caller also has to free the parser.
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser, [](void* count, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(count); },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    return parser;
}

int bare_xml(const std::string& data) {
    long elements = 0;
    XML_Parser parser = counting_parser(elements);
    // The final 1 marks the end of the input, so a document that breaks off early counts as an
    // error. The element count is printed either way.
    const bool ok = XML_Parse(parser, data.data(), static_cast<int>(data.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    std::printf("%ld elements\n", elements);
    return ok ? 0 : 1;
}

// The same bare parse fed the way a streaming reader must feed it: the file
// read in 256 KiB blocks, each handed to Expat as it comes. Expat then keeps
// its line and column count per block, a cost the one-call parse above
// never pays; holding the whole file instead would not keep memory flat.
int bare_xml_streamed(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 1;
    long elements = 0;
    XML_Parser parser = counting_parser(elements);
    constexpr int kBlock = 256 * 1024;
    bool ok = true;
    for (;;) {
        // Reading straight into Expat's own buffer saves a copy. A buffer has to be requested anew
        // for each block before XML_ParseBuffer is called.
        void* buffer = XML_GetBuffer(parser, kBlock);
        if (!buffer) {
            ok = false;
            break;
        }
        const size_t got = std::fread(buffer, 1, kBlock, file);
        // A short read marks the end. A file of exactly 512 KiB therefore takes a third, empty
        // block, which tells Expat that the document is complete.
        const bool last = got < static_cast<size_t>(kBlock);
        if (XML_ParseBuffer(parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (last) break;
    }
    XML_ParserFree(parser);
    std::fclose(file);
    std::printf("%ld elements\n", elements);
    return ok ? 0 : 1;
}

int bare_json(const std::string& data) {
    // The base handler accepts every event, so the result depends on the syntax alone.
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(data.data(), data.size());
    return reader.Parse(stream, handler) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tesk_lower_bound MODE INPUT [OUTPUT]\n");
        return 2;
    }
    const std::string mode = argv[1];
    // Handled before read_all, because loading the whole file first would defeat the streamed
    // measurement.
    if (mode == "xml-streamed") return bare_xml_streamed(argv[2]);
    const std::string data = read_all(argv[2]);
    if (mode == "xml") return bare_xml(data);
    if (mode == "json") return bare_json(data);
    // The modes above print or return a status only; all those below need an output path.
    if (argc < 4) return 2;
    std::string out;
    out.reserve(data.size() * 2);
    if (mode == "plt-gpl") {
        read_plt(data, [&](const Point& p) { gpl_point(out, p); });
    } else if (mode == "plt-plt" || mode == "txt-plt") {
        // The formatted points gather in out first, and plt_file then puts the header in front.
        // For txt-plt the name stays empty, as read_txt supplies none.
        long count = 0;
        std::string name;
        auto sink = [&](const Point& p) {
            plt_point(out, p);
            ++count;
        };
        if (mode == "plt-plt")
            read_plt(data, sink, &name);
        else
            read_txt(data, sink);
        out = plt_file(out, count, name);
    } else if (mode == "plt-gpx") {
        out = gpx_head();
        // The points go to a separate body because read_plt returns the name only together with
        // all the points, and the name must come before them.
        std::string body, name;
        bool in_segment = false;
        read_plt(data, [&](const Point& p) { gpx_point(body, p, in_segment); }, &name);
        out += "  <trk>\r\n";
        if (!name.empty()) out.append("    <name>").append(name).append("</name>\r\n");
        out += body;
        // Closes the segment gpx_point left open; a track without points gets no segment at all.
        if (in_segment) out += "    </trkseg>\r\n";
        out += "  </trk>\r\n</gpx>\r\n";
    } else if (mode == "wpt-wpt") {
        out = "OziExplorer Waypoint File Version 1.0\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";
        long n = 0;
        read_wpt(data, [&](const Waypoint& w) { wpt_line(out, ++n, w); });
    } else if (mode == "wpt-gpx") {
        out = gpx_head();
        read_wpt(data, [&](const Waypoint& w) { gpx_waypoint(out, w); });
        out += "</gpx>\r\n";
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // The output file is opened only once the conversion is complete, so an unknown mode leaves an
    // existing file untouched.
    write_all(argv[3], out);
    return 0;
}
