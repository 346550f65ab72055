#include "nmea/nmea_sentences.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text_helpers.h"
#include "geo/date_text.h"

namespace tesk {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits at text[at], as a number.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

bool parse_int(std::string_view text, int& value) {
    if (!all_digits(text) || text.size() > 9) return false;
    value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return true;
}

// A sentence's position from four fields; false when they are empty or not
// of their form (the sentence then gives no position).
bool read_position(const std::string_view* f, SentenceData& out, int rank) {
    double latitude = 0, longitude = 0;
    if (!parse_nmea_angle(f[0], f[1], 90, latitude) || !parse_nmea_angle(f[2], f[3], 180, longitude)) return false;
    out.latitude = latitude;
    out.longitude = longitude;
    out.has_position = true;
    out.position_rank = rank;
    return true;
}

// An optional field: empty is "not given"; anything else must be a number.
bool optional_number(std::string_view text, double& value, bool& given) {
    given = false;
    if (text.empty()) return true;
    if (!parse_nmea_number(text, value)) return false;
    given = true;
    return true;
}

// Optional time field: empty gives no time, anything else must be a time.
bool optional_time(std::string_view text, SentenceData& out) {
    if (text.empty()) return true;
    if (!parse_nmea_time(text, out.time_ms)) return false;
    out.has_time = true;
    return true;
}

bool set_date(SentenceData& out, int day, int month, int year) {
    if (!date_exists(day, month, year)) return false;
    out.year = static_cast<int16_t>(year);
    out.month = static_cast<int16_t>(month);
    out.day = static_cast<int16_t>(day);
    out.has_date = true;
    return true;
}

// GGA: time, position, quality, satellites, HDOP, altitude (M), geoid
// separation (M), age and station of a differential fix.
bool decode_gga(const std::string_view* f, int count, SentenceData& out) {
    if (!optional_time(f[0], out)) return false;
    int satellites = 0;
    if (parse_int(f[6], satellites)) out.satellites = satellites;
    int quality = 0;
    if (f[5].empty()) {
        out.no_fix = true;
        return true;
    }
    if (!parse_int(f[5], quality)) return false;
    out.quality = quality;
    // Quality 0 is no fix; 6 is dead reckoning (an estimate, not a fix), 7
    // manual input and 8 a simulator: none of them is a measured position.
    if (quality == 0 || quality > 5) {
        out.no_fix = true;
        return true;
    }
    if (!read_position(f + 1, out, 3)) {
        out.no_fix = true;
        return true;
    }
    double hdop = 0;
    bool given = false;
    if (optional_number(f[7], hdop, given) && given) out.hdop = hdop;
    double altitude = 0;
    if (optional_number(f[8], altitude, given) && given) {
        out.altitude = altitude;
        out.has_altitude = true;
    }
    double separation = 0;
    if (count > 10 && optional_number(f[10], separation, given) && given) {
        out.geoid_separation = separation;
        out.has_geoid_separation = true;
    }
    return true;
}

// GNS: time, position, one mode letter per constellation (all 'N': no fix),
// satellites, HDOP, altitude.
bool decode_gns(const std::string_view* f, int count, SentenceData& out) {
    if (!optional_time(f[0], out)) return false;
    bool any_fix = false;
    for (char c : f[5]) any_fix = any_fix || (c != 'N' && c != 'E' && c != 'M' && c != 'S');
    if (!any_fix || !read_position(f + 1, out, 3)) {
        out.no_fix = true;
        return true;
    }
    int satellites = 0;
    if (count > 6 && parse_int(f[6], satellites)) out.satellites = satellites;
    double value = 0;
    bool given = false;
    if (count > 7 && optional_number(f[7], value, given) && given) out.hdop = value;
    if (count > 8 && optional_number(f[8], value, given) && given) {
        out.altitude = value;
        out.has_altitude = true;
    }
    return true;
}

// RMC: time, status (A valid, V warning), position, speed (knots), course,
// date ddmmyy, magnetic variation, and from NMEA 2.3 a mode letter.
bool decode_rmc(const std::string_view* f, int count, SentenceData& out) {
    if (!optional_time(f[0], out)) return false;
    if (!f[8].empty()) {
        if (f[8].size() != 6 || !all_digits(f[8])) return false;
        const int yy = two_digits(f[8], 4);
        // Two-digit years: the receivers of this protocol are all from 1980 on.
        if (!set_date(out, two_digits(f[8], 0), two_digits(f[8], 2), yy < 80 ? 2000 + yy : 1900 + yy)) return false;
    }
    const bool mode_no_fix = count > 11 && !f[11].empty() && (f[11][0] == 'N' || f[11][0] == 'E');
    if (f[1] != "A" || mode_no_fix || !read_position(f + 2, out, 2)) {
        out.no_fix = true;
        return true;
    }
    bool given = false;
    double value = 0;
    if (optional_number(f[6], value, given) && given) {
        out.speed_knots = value;
        out.has_speed = true;
    }
    if (optional_number(f[7], value, given) && given) {
        out.course = value;
        out.has_course = true;
    }
    return true;
}

// GLL: position, and from NMEA 2.0 time and status.
bool decode_gll(const std::string_view* f, int count, SentenceData& out) {
    if (count > 4 && !optional_time(f[4], out)) return false;
    const bool invalid = (count > 5 && f[5] == "V") || (count > 6 && !f[6].empty() && f[6][0] == 'N');
    if (invalid) {
        out.no_fix = true;
        return true;
    }
    read_position(f, out, 1);  // an empty position gives none
    return true;
}

// ZDA: time, day, month, four-digit year, local zone.
bool decode_zda(const std::string_view* f, int, SentenceData& out) {
    if (!optional_time(f[0], out)) return false;
    if (f[1].empty() && f[2].empty() && f[3].empty()) return true;
    int day = 0, month = 0, year = 0;
    if (!parse_int(f[1], day) || !parse_int(f[2], month) || f[3].size() != 4 || !parse_int(f[3], year)) return false;
    return set_date(out, day, month, year);
}

// VTG: course and speed. NMEA 2 gives each value with its unit letter
// (054.7,T,034.4,M,005.5,N,010.2,K); the older form has the values alone.
bool decode_vtg(const std::string_view* f, int count, SentenceData& out) {
    const bool lettered = count >= 8 && f[1] == "T";
    const std::string_view course = f[0];
    const std::string_view knots = lettered ? f[4] : f[2];
    // Mode N (NMEA 2.3): the data are not valid, the receiver has no fix.
    if (lettered && count > 8 && !f[8].empty() && f[8][0] == 'N') {
        out.no_fix = true;
        return true;
    }
    double value = 0;
    bool given = false;
    if (optional_number(course, value, given) && given) {
        out.course = value;
        out.has_course = true;
    }
    if (optional_number(knots, value, given) && given) {
        out.speed_knots = value;
        out.has_speed = true;
    }
    return true;
}

// GSA: selection mode, fix mode (1 none, 2 2D, 3 3D), satellites, DOPs.
bool decode_gsa(const std::string_view* f, int count, SentenceData& out) {
    int mode = 0;
    if (f[1].empty()) return true;
    if (!parse_int(f[1], mode) || mode < 1 || mode > 3) return false;
    out.fix_mode = mode;
    if (mode == 1) out.no_fix = true;
    double dop = 0;
    bool given = false;
    if (count > 14 && optional_number(f[14], dop, given) && given) out.pdop = dop;
    if (count > 15 && optional_number(f[15], dop, given) && given) out.hdop = dop;
    if (count > 16 && optional_number(f[16], dop, given) && given) out.vdop = dop;
    return true;
}

// WPL: position and name of a waypoint.
bool decode_wpl(const std::string_view* f, int, SentenceData& out) {
    if (!read_position(f, out, 0) || f[4].empty()) return false;
    out.waypoint_name = f[4];
    return true;
}

// RTE: sentences of the route, this one's number, c (complete) or w
// (working), the route's name or number, then waypoint names.
bool decode_rte(const std::string_view* f, int count, SentenceData& out) {
    if (!parse_int(f[0], out.route_sentences) || !parse_int(f[1], out.route_sentence) || out.route_sentence < 1 ||
        out.route_sentence > out.route_sentences)
        return false;
    out.route_id = f[3];
    out.route_name_count = 0;
    for (int i = 4; i < count && out.route_name_count < kMaxRouteNames; ++i)
        if (!f[i].empty()) out.route_names[out.route_name_count++] = f[i];
    return true;
}

constexpr SentenceRow kSentences[] = {
    {"GGA", 9, decode_gga},
    {"GNS", 6, decode_gns},
    {"RMC", 9, decode_rmc},
    {"GLL", 4, decode_gll},
    {"ZDA", 4, decode_zda},
    {"VTG", 4, decode_vtg},
    {"GSA", 2, decode_gsa},
    {"WPL", 5, decode_wpl},
    {"RTE", 4, decode_rte},
};

}  // namespace

namespace {

// Eight bytes at a time: whether any byte of a word is below 32, above 126
// or a '$' (the classic tests for a byte below n and above n, exact for
// whether there is one), and the XOR of all bytes folded at the end.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

uint64_t load_word(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

bool printable_without_dollar(const char* text, std::size_t size) {
    std::size_t i = 0;
    uint64_t found = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t x = load_word(text + i);
        const uint64_t below_32 = (x - kOnes * 32) & ~x & kHighs;
        const uint64_t above_126 = ((x + kOnes * (127 - 126)) | x) & kHighs;
        const uint64_t y = x ^ (kOnes * '$');
        const uint64_t dollar = (y - kOnes) & ~y & kHighs;
        found |= below_32 | above_126 | dollar;
    }
    if (found) return false;
    for (; i < size; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 32 || c > 126 || c == '$') return false;
    }
    return true;
}

}  // namespace

uint8_t sentence_checksum(std::string_view text) {
    uint64_t folded = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) folded ^= load_word(text.data() + i);
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    uint8_t sum = static_cast<uint8_t>(folded);
    for (; i < text.size(); ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(text[i]));
    return sum;
}

LineKind frame_sentence(std::string_view line, SentenceFrame& frame) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line[0] == '!') return LineKind::quiet;
    if (line[0] != '$') {
        // Junk before a sentence (receiver binary, noise on the line): the
        // sentence begins at the last '$' and must stand on its own.
        const std::size_t start = line.rfind('$');
        if (start == std::string_view::npos) return LineKind::damaged;
        const LineKind kind = frame_sentence(line.substr(start), frame);
        return kind == LineKind::sentence ? kind : LineKind::damaged;
    }
    if (line.size() > 1 && line[1] == 'P') return LineKind::proprietary;
    // Address: a two-letter talker and a three-letter type, then a comma.
    if (line.size() < 7 || !is_upper(line[1]) || !is_upper(line[2]) || line[6] != ',') return LineKind::damaged;
    for (std::size_t i = 3; i < 6; ++i)
        if (!is_upper(line[i]) && !is_digit(line[i])) return LineKind::damaged;
    // Only printable ASCII between the start and the checksum; a second '$'
    // is the start of another sentence that cut this one short.
    const char* body = line.data() + 1;
    const void* found = std::memchr(body, '*', line.size() - 1);
    const std::size_t length = found ? static_cast<std::size_t>(static_cast<const char*>(found) - body) : line.size() - 1;
    if (!printable_without_dollar(body, length)) return LineKind::damaged;
    const uint8_t sum = sentence_checksum(std::string_view(body, length));
    const std::size_t star = found ? length + 1 : std::string_view::npos;
    frame.talker = line.substr(1, 2);
    frame.type = line.substr(3, 3);
    if (star == std::string_view::npos) {
        frame.fields = line.substr(7);
        return LineKind::unchecked;
    }
    if (star + 3 != line.size()) return LineKind::damaged;
    const int high = hex_value(line[star + 1]), low = hex_value(line[star + 2]);
    if (high < 0 || low < 0) return LineKind::damaged;
    frame.fields = line.substr(7, star - 7);
    if (sum != high * 16 + low) return LineKind::bad_checksum;
    return LineKind::sentence;
}

const SentenceRow* find_sentence_row(std::string_view type) {
    for (const SentenceRow& row : kSentences)
        if (type == row.type) return &row;
    return nullptr;
}

DecodeResult decode_sentence(const SentenceFrame& frame, SentenceData& out) {
    const SentenceRow* row = find_sentence_row(frame.type);
    if (!row) return DecodeResult::not_read;
    std::string_view fields[kMaxSentenceFields];
    int count = 0;
    std::string_view rest = frame.fields;
    for (;;) {
        const std::size_t comma = rest.find(',');
        if (count == kMaxSentenceFields) return DecodeResult::damaged;
        fields[count++] = rest.substr(0, comma);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (count < row->min_fields) return DecodeResult::damaged;
    out = SentenceData{};
    return row->decode(fields, count, out) ? DecodeResult::decoded : DecodeResult::damaged;
}

bool parse_nmea_time(std::string_view text, int32_t& ms) {
    if (text.size() < 6 || !all_digits(text.substr(0, 6))) return false;
    const int hours = two_digits(text, 0), minutes = two_digits(text, 2), seconds = two_digits(text, 4);
    // Second 60 is a leap second.
    if (hours > 23 || minutes > 59 || seconds > 60) return false;
    int32_t fraction = 0;
    if (text.size() > 6) {
        if (text[6] != '.') return false;
        const std::string_view digits = text.substr(7);
        if (!digits.empty() && !all_digits(digits)) return false;
        // Milliseconds, the rest rounded.
        int32_t scale = 100;
        for (std::size_t i = 0; i < digits.size() && i < 3; ++i, scale /= 10) fraction += (digits[i] - '0') * scale;
        if (digits.size() > 3 && digits[3] >= '5') ++fraction;
    }
    ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
    return true;
}

bool parse_nmea_number(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    int digits = 0;
    bool dot = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (is_digit(text[i]))
            ++digits;
        else if (text[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    if (digits == 0) return false;
    // Up to 15 digits (every field a receiver sends) read_decimal gives the
    // correctly rounded value from_chars gives, without its general scan.
    if (digits <= 15) return read_decimal(text, value);
    if (text[0] == '+') text.remove_prefix(1);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && std::isfinite(value);
}

bool parse_nmea_angle(std::string_view text, std::string_view hemisphere, int max_degrees, double& degrees) {
    if (text.empty() || hemisphere.size() != 1) return false;
    const char h = hemisphere[0];
    const bool negative = h == 'S' || h == 'W';
    const bool latitude = max_degrees == 90;
    if (latitude ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W')) return false;
    double value = 0;
    if (text[0] == '-' || text[0] == '+' || !parse_nmea_number(text, value)) return false;
    const double whole = std::floor(value / 100);
    const double minutes = value - whole * 100;
    if (minutes >= 60) return false;
    const double result = whole + minutes / 60;
    if (result > max_degrees) return false;
    degrees = negative ? -result : result;
    return true;
}

}  // namespace tesk
