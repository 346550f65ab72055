/*
 * Translates Garmin data records between lines of text and packet bytes, driven by one table that
 * lists the fields of each data type in wire order. Going in, parse_record_line picks the kind of
 * record, splits the fields and has encode_record write the bytes; going out, describe_upload maps
 * a packet identifier to a kind, looks up its data type in DataTypes and has decode_record write
 * the text. DataTypes is filled beforehand, from a protocol list or from text. Functions with an
 * `error` argument return false and explain there why input was refused.
 */
#include "garmin_sim/layouts.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace garmin_sim {

namespace {

// Each kind fixes both the text form and the size on the wire. chars has a set width and is padded
// with spaces, text ends with a NUL and so varies in length, and bytes is written as two
// hexadecimal digits per byte. semicircle, f32 and time take four bytes, like u32.
enum class Kind { u8, u16, s16, u32, semicircle, f32, time, chars, text, bytes };

// The fallback goes through encode_field like a given value, so it has to be valid for its kind: a
// number may not be empty, and bytes need exactly twice `width` digits. The width is 0 and unused
// for the other kinds.
struct Field {
    const char* name;
    Kind kind;
    int width;              // chars and bytes: their size
    const char* fallback;   // value when the record does not give the field
};

// The order of the fields is the order of the bytes, with no padding between them. `type` is the
// number after the D, 108 for D108.
struct Layout {
    int type;
    std::vector<Field> fields;
};

// Kept as text because fallbacks are text. decode_record prints it as 1e+25, which encodes to the
// same four bytes again.
constexpr const char* kUnknownFloat = "1e25";
constexpr int64_t kGarminEpochUnix = 631065600;  // 1989-12-31 00:00:00 UTC
// The full signed 32-bit range covers 360 degrees, so 45 degrees is 536870912, a quarter of
// 2147483648.
constexpr double kSemicirclesPerDegree = 2147483648.0 / 180.0;

// Takes the first list by value, so a shared list such as kD100 is copied and stays unchanged.
std::vector<Field> join(std::vector<Field> a, const std::vector<Field>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 58 bytes of D100 and the layouts that begin like it.
const std::vector<Field> kD100 = {{"ident", Kind::chars, 6, ""},
                                  {"lat", Kind::semicircle, 0, "0"},
                                  {"lon", Kind::semicircle, 0, "0"},
                                  {"unused", Kind::u32, 0, "0"},
                                  {"cmnt", Kind::chars, 40, ""}};
// 115 bytes in all. It does not begin like D100, since cc and class stand between ident and the
// position; D450 wraps this same list.
const std::vector<Field> kD150 = {{"ident", Kind::chars, 6, ""},  {"cc", Kind::chars, 2, ""},
                                  {"class", Kind::u8, 0, "0"},    {"lat", Kind::semicircle, 0, "0"},
                                  {"lon", Kind::semicircle, 0, "0"}, {"alt", Kind::s16, 0, "0"},
                                  {"city", Kind::chars, 24, ""},  {"state", Kind::chars, 2, ""},
                                  {"name", Kind::chars, 30, ""},  {"cmnt", Kind::chars, 40, ""}};
// Follows the 58 bytes of D100 in D151, D152, D154 and D155. It adds 66 bytes, so D151 is 124
// bytes long.
const std::vector<Field> kD151Tail = {{"dst", Kind::f32, 0, "0"},     {"name", Kind::chars, 30, ""},
                                      {"city", Kind::chars, 24, ""},  {"state", Kind::chars, 2, ""},
                                      {"alt", Kind::s16, 0, "0"},     {"cc", Kind::chars, 2, ""},
                                      {"unused2", Kind::u8, 0, "0"},  {"class", Kind::u8, 0, "0"}};
// 24 bytes that D108, D109 and D110 share between their own first fields and the strings. Despite
// the name it also holds the position and two short codes.
const std::vector<Field> kD108Floats = {{"lat", Kind::semicircle, 0, "0"}, {"lon", Kind::semicircle, 0, "0"},
                                        {"alt", Kind::f32, 0, kUnknownFloat}, {"dpth", Kind::f32, 0, kUnknownFloat},
                                        {"dist", Kind::f32, 0, kUnknownFloat}, {"state", Kind::chars, 2, ""},
                                        {"cc", Kind::chars, 2, ""}};
// These strings have no fixed offset, so they must stay last in a layout. One that is not given
// still writes its NUL: a record without any of them ends in six zero bytes.
const std::vector<Field> kD108Texts = {{"ident", Kind::text, 0, ""},    {"cmnt", Kind::text, 0, ""},
                                       {"facility", Kind::text, 0, ""}, {"city", Kind::text, 0, ""},
                                       {"addr", Kind::text, 0, ""},     {"cross_road", Kind::text, 0, ""}};
// Two digits for each of the 18 subclass bytes; encode_field refuses a fallback of any other
// length.
const char* const kUserSubclass = "000000000000ffffffffffffffffffffffff";

// Built on the first call and never changed afterwards, so pointers into it stay valid. It copies
// the field lists above, which must therefore already be initialised when the first call comes.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = [] {
        std::vector<Layout> t;
        t.push_back({100, kD100});
        t.push_back({101, join(kD100, {{"dst", Kind::f32, 0, "0"}, {"smbl", Kind::u8, 0, "0"}})});
        t.push_back({102, join(kD100, {{"dst", Kind::f32, 0, "0"}, {"smbl", Kind::u16, 0, "0"}})});
        t.push_back({103, join(kD100, {{"smbl", Kind::u8, 0, "0"}, {"dspl", Kind::u8, 0, "0"}})});
        t.push_back({104, join(kD100, {{"dst", Kind::f32, 0, "0"}, {"smbl", Kind::u16, 0, "0"},
                                       {"dspl", Kind::u8, 0, "0"}})});
        t.push_back({105, {{"lat", Kind::semicircle, 0, "0"}, {"lon", Kind::semicircle, 0, "0"},
                           {"smbl", Kind::u16, 0, "0"}, {"wpt_ident", Kind::text, 0, ""}}});
        // This subclass has 13 bytes, not the 18 of the later layouts, so it needs its own
        // fallback of 26 digits.
        t.push_back({106, {{"class", Kind::u8, 0, "0"}, {"subclass", Kind::bytes, 13, "00000000000000000000000000"},
                           {"lat", Kind::semicircle, 0, "0"}, {"lon", Kind::semicircle, 0, "0"},
                           {"smbl", Kind::u16, 0, "0"}, {"wpt_ident", Kind::text, 0, ""},
                           {"lnk_ident", Kind::text, 0, ""}}});
        t.push_back({107, join(kD100, {{"smbl", Kind::u8, 0, "0"}, {"dspl", Kind::u8, 0, "0"},
                                       {"dst", Kind::f32, 0, "0"}, {"color", Kind::u8, 0, "0"}})});
        const std::vector<Field> d108_head = {{"class", Kind::u8, 0, "0"}, {"color", Kind::u8, 0, "255"},
                                              {"dspl", Kind::u8, 0, "0"}, {"attr", Kind::u8, 0, "96"},
                                              {"smbl", Kind::u16, 0, "18"},
                                              {"subclass", Kind::bytes, 18, kUserSubclass}};
        t.push_back({108, join(join(d108_head, kD108Floats), kD108Texts)});
        const std::vector<Field> d109_head = {{"dtyp", Kind::u8, 0, "1"}, {"class", Kind::u8, 0, "0"},
                                              {"dspl_color", Kind::u8, 0, "31"}, {"attr", Kind::u8, 0, "112"},
                                              {"smbl", Kind::u16, 0, "18"},
                                              {"subclass", Kind::bytes, 18, kUserSubclass}};
        // Kept apart from the strings because D110 puts three more fixed fields between this part
        // and them. The fallback of ete is the largest 32-bit value.
        const std::vector<Field> d109_fixed = join(join(d109_head, kD108Floats), {{"ete", Kind::u32, 0, "4294967295"}});
        t.push_back({109, join(d109_fixed, kD108Texts)});
        std::vector<Field> d110_fixed = d109_fixed;
        // Index 3 is attr in d109_head. Adding or moving a field before it would change the
        // fallback of another field instead.
        d110_fixed[3].fallback = "128";
        t.push_back({110, join(join(d110_fixed, {{"temp", Kind::f32, 0, kUnknownFloat},
                                                 {"time", Kind::time, 0, "unknown"},
                                                 {"wpt_cat", Kind::u16, 0, "0"}}),
                               kD108Texts)});
        t.push_back({150, kD150});
        t.push_back({151, join(kD100, kD151Tail)});
        t.push_back({152, join(kD100, kD151Tail)});
        t.push_back({154, join(join(kD100, kD151Tail), {{"smbl", Kind::u16, 0, "0"}})});
        t.push_back({155, join(join(kD100, kD151Tail), {{"smbl", Kind::u16, 0, "0"}, {"dspl", Kind::u8, 0, "0"}})});
        t.push_back({400, join(kD100, {{"dst", Kind::f32, 0, "0"}})});
        t.push_back({403, join(kD100, {{"smbl", Kind::u8, 0, "0"}, {"dspl", Kind::u8, 0, "0"},
                                       {"dst", Kind::f32, 0, "0"}})});
        // The index comes before the whole D150 body, so every D150 field lies two bytes later
        // here.
        t.push_back({450, join(join({{"idx", Kind::s16, 0, "0"}}, kD150), {{"dst", Kind::f32, 0, "0"}})});
        t.push_back({200, {{"nmbr", Kind::u8, 0, "0"}}});
        t.push_back({201, {{"nmbr", Kind::u8, 0, "0"}, {"cmnt", Kind::chars, 20, ""}}});
        t.push_back({202, {{"rte_ident", Kind::text, 0, ""}}});
        // class takes two bytes here, while in the waypoint layouts it takes one.
        t.push_back({210, {{"class", Kind::u16, 0, "3"}, {"subclass", Kind::bytes, 18, kUserSubclass},
                           {"ident", Kind::text, 0, ""}}});
        const std::vector<Field> d300_head = {{"lat", Kind::semicircle, 0, "0"}, {"lon", Kind::semicircle, 0, "0"},
                                              {"time", Kind::time, 0, "0"}};
        t.push_back({300, join(d300_head, {{"new_trk", Kind::u8, 0, "0"}})});
        t.push_back({301, join(d300_head, {{"alt", Kind::f32, 0, kUnknownFloat}, {"dpth", Kind::f32, 0, kUnknownFloat},
                                           {"new_trk", Kind::u8, 0, "0"}})});
        t.push_back({302, join(d300_head, {{"alt", Kind::f32, 0, kUnknownFloat}, {"dpth", Kind::f32, 0, kUnknownFloat},
                                           {"temp", Kind::f32, 0, kUnknownFloat}, {"new_trk", Kind::u8, 0, "0"}})});
        const std::vector<Field> track_header = {
            {"dspl", Kind::u8, 0, "1"}, {"color", Kind::u8, 0, "255"}, {"trk_ident", Kind::text, 0, ""}};
        t.push_back({310, track_header});
        t.push_back({311, {{"index", Kind::u16, 0, "0"}}});
        t.push_back({312, track_header});
        return t;
    }();
    return table;
}

// Returns null for a type without a layout, including the -1 that stands for a missing data type;
// the callers test for it.
const Layout* find_layout(int type) {
    for (const Layout& l : layouts())
        if (l.type == type) return &l;
    return nullptr;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the year. 2000-01-01 is handled as year 1999, month 10 after March, and comes out as day
    // 10957.
    y -= m <= 2;
    // Division rounds towards zero, so a negative year is lowered by 399 first to land in the
    // right block of 400 years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Gives the days before a month counted from March: April is month 1, and (153 + 2) / 5 = 31.
    // The -3 wraps in unsigned arithmetic and still yields the right month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: day 10957 becomes day 146037 of its 400-year block, then year 399
// and day 306 counted from March, which is 2000-01-01 again.
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The three terms take out the leap days first, so that dividing by 365 does not run into the
    // next year at the end of a cycle.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Accepts three forms: the word unknown, a UTC date and time, or a plain count of seconds since
// the end of 1989. 1999-12-31T10:00:00Z is 946634400 in Unix time and is stored as 315568800.
bool parse_time(const std::string& text, uint32_t& value) {
    if (text == "unknown") {
        value = 0xFFFFFFFF;
        return true;
    }
    int y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) == 6) {
        const int64_t unix_time = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                                  h * 3600 + mi * 60 + s;
        value = static_cast<uint32_t>(unix_time - kGarminEpochUnix);
        return true;
    }
    char* end = nullptr;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 10));
    // A plain number must use up the whole text; the check for empty text is needed because
    // strtoul also stops at the NUL there.
    return end && *end == '\0' && !text.empty();
}

std::string time_text(uint32_t value) {
    if (value == 0xFFFFFFFF) return "unknown";
    // The sum is made in 64 bits, so late times do not overflow. It is never negative, which keeps
    // the remainder below usable as a time of day.
    const int64_t t = kGarminEpochUnix + value;
    int y;
    unsigned m, d;
    civil_from_days(t / 86400, y, m, d);
    const int64_t rest = t % 86400;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, m, d, static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return buffer;
}

// Writes text so that parse_fields reads back the same bytes: quotes and backslashes get a
// backslash, and bytes outside printable ASCII become \x and two digits. A line feed turns into
// \x0a, so a record stays on one line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not become negative and print as more than two
    // digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c >= 127) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void put(std::vector<uint8_t>& data, uint64_t value, int bytes) {
    // Low byte first; bits above the given size are dropped, so 300 put into one byte leaves 44.
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Does no bounds check: the caller must know that `bytes` bytes are present from `at` on, as
// decode_record makes sure with field_size.
uint64_t get(const std::vector<uint8_t>& data, std::size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    return value;
}

// Appends one field to `data`. Number kinds leave the switch for the shared check at the end,
// while the other kinds return from their own case. Numbers are written before that check, so
// after a failure `data` may hold bytes of the refused field.
bool encode_field(const Field& f, const std::string& value, std::vector<uint8_t>& data, std::string& error) {
    char* end = nullptr;
    switch (f.kind) {
        // Base 0 lets the text choose: 18 and 0x12 are the same value, and a leading zero means
        // octal, so 010 is 8.
        case Kind::u8: put(data, std::strtoul(value.c_str(), &end, 0), 1); break;
        case Kind::u16: put(data, std::strtoul(value.c_str(), &end, 0), 2); break;
        case Kind::s16: put(data, static_cast<uint16_t>(std::strtol(value.c_str(), &end, 0)), 2); break;
        case Kind::u32: put(data, std::strtoul(value.c_str(), &end, 0), 4); break;
        case Kind::semicircle: {
            double s = std::round(std::strtod(value.c_str(), &end) * kSemicirclesPerDegree);
            // 180 degrees gives 2147483648, one more than an int32_t holds, and converting such a
            // double would be undefined. It is held at the largest value instead.
            if (s > 2147483647.0) s = 2147483647.0;
            if (s < -2147483648.0) s = -2147483648.0;
            put(data, static_cast<uint32_t>(static_cast<int32_t>(s)), 4);
            break;
        }
        case Kind::f32: {
            const float v = std::strtof(value.c_str(), &end);
            uint32_t bits;
            // Copies the bit pattern of the float; a cast would convert its value to an integer.
            std::memcpy(&bits, &v, sizeof bits);
            put(data, bits, 4);
            break;
        }
        case Kind::time: {
            uint32_t t = 0;
            if (!parse_time(value, t)) {
                error = std::string("bad time for ") + f.name + ": " + value;
                return false;
            }
            put(data, t, 4);
            return true;
        }
        case Kind::chars:
            // A longer value is cut at the width and a shorter one filled with spaces: AB in a
            // field of 6 becomes AB and four spaces.
            for (int i = 0; i < f.width; ++i)
                data.push_back(i < static_cast<int>(value.size()) ? static_cast<uint8_t>(value[i]) : ' ');
            return true;
        case Kind::text:
            data.insert(data.end(), value.begin(), value.end());
            data.push_back(0);
            return true;
        case Kind::bytes:
            // Checked before the loop, so that each substr below finds its two digits.
            if (value.size() != static_cast<std::size_t>(2 * f.width)) {
                error = std::string("field ") + f.name + " needs " + std::to_string(f.width) + " hexadecimal bytes";
                return false;
            }
            for (int i = 0; i < f.width; ++i)
                data.push_back(static_cast<uint8_t>(std::strtoul(value.substr(2 * i, 2).c_str(), nullptr, 16)));
            return true;
    }
    // `end` shows where the number stopped: 12x stops at the x and is refused. Empty text stops at
    // its NUL and would pass, hence the separate test.
    if (!end || *end != '\0' || value.empty()) {
        error = std::string("bad number for ") + f.name + ": " + value;
        return false;
    }
    return true;
}

// For text this is only a lower bound, enough for the first length check in decode_record, which
// then finds the real length itself. The default covers the four-byte kinds.
int field_size(const Field& f) {
    switch (f.kind) {
        case Kind::u8: return 1;
        case Kind::u16:
        case Kind::s16: return 2;
        case Kind::chars:
        case Kind::bytes: return f.width;
        case Kind::text: return 1;  // at least its NUL
        default: return 4;
    }
}

}  // namespace

int DataTypes::of(RecordKind kind) const {
    switch (kind) {
        case RecordKind::waypoint: return waypoint;
        case RecordKind::route_header: return route_header;
        case RecordKind::route_waypoint: return route_waypoint;
        case RecordKind::route_link: return route_link;
        case RecordKind::track_header: return track_header;
        case RecordKind::track_point: return track_point;
        case RecordKind::proximity: return proximity;
    }
    // No layout has the number -1, so a caller that passes it on gets a failed lookup.
    return -1;
}

// In the list the data types follow the application protocol they belong to. A100, D108, A301,
// D310, D301 gives waypoint 108, track header 310 and track point 301. Protocols outside the
// ranges below, such as A010, set nothing.
DataTypes types_from_protocols(const std::vector<std::string>& protocols) {
    DataTypes types;
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        const std::string& p = protocols[i];
        if (p.size() < 2 || p[0] != 'A') continue;
        const int a = std::atoi(p.c_str() + 1);
        // Reads the k-th entry after the protocol. If the list ends there or the entry is not a D
        // type, the result is -1, so a number is not borrowed from a following protocol.
        auto data_type = [&](std::size_t k) {
            const std::size_t j = i + k;
            return j < protocols.size() && protocols[j][0] == 'D' ? std::atoi(protocols[j].c_str() + 1) : -1;
        };
        if (a >= 100 && a < 200) types.waypoint = data_type(1);
        else if (a == 200) {
            // A200 names two data types; from A201 on a third one for the links follows. Tracks
            // differ in the same way: A300 has points only, A301 and later put a header type
            // first.
            types.route_header = data_type(1);
            types.route_waypoint = data_type(2);
        } else if (a >= 201 && a < 300) {
            types.route_header = data_type(1);
            types.route_waypoint = data_type(2);
            types.route_link = data_type(3);
        } else if (a == 300) types.track_point = data_type(1);
        else if (a >= 301 && a < 400) {
            types.track_header = data_type(1);
            types.track_point = data_type(2);
        } else if (a >= 400 && a < 500) types.proximity = data_type(1);
    }
    return types;
}

// Reads overrides such as waypoint=D108 track_point=301 into `types`. Kinds that are not named
// keep their value, and those set before an unknown name stay set although the result is false.
bool parse_types(const std::string& text, DataTypes& types, std::string& error) {
    FieldValues fields;
    if (!parse_fields(text, fields, error)) return false;
    for (const auto& [name, value] : fields) {
        // The D is optional: when present it is skipped, so D108 and 108 give the same type.
        const int type = std::atoi(value.c_str() + (value[0] == 'D' ? 1 : 0));
        if (name == "waypoint") types.waypoint = type;
        else if (name == "route_header") types.route_header = type;
        else if (name == "route_waypoint") types.route_waypoint = type;
        else if (name == "route_link") types.route_link = type;
        else if (name == "track_header") types.track_header = type;
        else if (name == "track_point") types.track_point = type;
        else if (name == "proximity") types.proximity = type;
        else {
            error = "unknown kind of record: " + name;
            return false;
        }
    }
    return true;
}

// The same kind has another identifier under link protocol 2. A 0 means that this link has no
// packet for the kind, as for route links and tracks.
uint8_t record_pid(RecordKind kind, int link_protocol) {
    const bool l2 = link_protocol == 2;
    switch (kind) {
        case RecordKind::waypoint: return l2 ? 43 : 35;
        case RecordKind::route_header: return l2 ? 37 : 29;
        case RecordKind::route_waypoint: return l2 ? 39 : 30;
        case RecordKind::route_link: return l2 ? 0 : 98;
        case RecordKind::track_header: return l2 ? 0 : 99;
        case RecordKind::track_point: return l2 ? 0 : 34;
        case RecordKind::proximity: return l2 ? 27 : 19;
    }
    return 0;
}

bool kind_of_pid(uint8_t pid, int link_protocol, RecordKind& kind) {
    for (RecordKind k : {RecordKind::waypoint, RecordKind::route_header, RecordKind::route_waypoint,
                         RecordKind::route_link, RecordKind::track_header, RecordKind::track_point,
                         RecordKind::proximity}) {
        // Searching through record_pid keeps both directions in step. The test for 0 is needed
        // because under link protocol 2 three kinds share that value, and identifier 0 would
        // otherwise pass as a route link.
        if (record_pid(k, link_protocol) == pid && pid != 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

// A list can mix kinds, so the data type decides: in routes, D202 is a header, D210 a link and
// D108 a waypoint of the route. In track, D310 to D312 are headers and other types are points.
bool kind_in_list(const std::string& list, int type, RecordKind& kind) {
    if (list == "waypoints") kind = RecordKind::waypoint;
    else if (list == "proximity") kind = RecordKind::proximity;
    else if (list == "routes") {
        if (type >= 200 && type <= 202) kind = RecordKind::route_header;
        else if (type == 210) kind = RecordKind::route_link;
        else kind = RecordKind::route_waypoint;
    } else if (list == "track") {
        kind = type >= 310 && type <= 312 ? RecordKind::track_header : RecordKind::track_point;
    } else {
        return false;
    }
    return true;
}

// Splits name=value pairs in the order given, duplicates included. A value ends at a blank unless
// it is quoted; within quotes, \x and two digits stand for one byte, and a backslash before
// another character keeps that character.
bool parse_fields(const std::string& text, FieldValues& fields, std::string& error) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i >= text.size()) break;
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            error = "a field without '=': " + text.substr(i);
            return false;
        }
        // The name is everything up to the equals sign, blanks included. In `foo ident=AB` it is
        // `foo ident`, which encode_record then refuses as an unknown field.
        std::string name = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    if (text[i + 1] == 'x' && i + 3 < text.size()) {
                        value += static_cast<char>(std::strtoul(text.substr(i + 2, 2).c_str(), nullptr, 16));
                        i += 4;
                        continue;
                    }
                    // Steps over the backslash, so the next character is taken as it is and an
                    // escaped quote does not end the value.
                    ++i;
                }
                value += text[i++];
            }
            // Reaching the end of the text here means that no closing quote was found.
            if (i >= text.size()) {
                error = "a quote without its end: " + name;
                return false;
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') value += text[i++];
        }
        fields.emplace_back(name, value);
    }
    return true;
}

bool has_layout(int type) { return find_layout(type) != nullptr; }

// Writes the fields in the order of the layout, whatever order they were given in, and uses the
// fallback for those left out. Type and names are checked first, so `data` is untouched when one
// of them is unknown; a bad value leaves it partly filled.
bool encode_record(int type, const FieldValues& fields, std::vector<uint8_t>& data, std::string& error) {
    const Layout* layout = find_layout(type);
    if (!layout) {
        error = "no layout D" + std::to_string(type);
        return false;
    }
    std::map<std::string, std::string> given(fields.begin(), fields.end());
    for (const auto& [name, value] : fields) {
        bool known = false;
        for (const Field& f : layout->fields) known = known || name == f.name;
        if (!known) {
            error = "D" + std::to_string(type) + " has no field " + name;
            return false;
        }
    }
    data.clear();
    for (const Field& f : layout->fields) {
        const auto it = given.find(f.name);
        if (!encode_field(f, it == given.end() ? f.fallback : it->second, data, error)) return false;
    }
    return true;
}

// Walks the layout with `at` as the offset of the next field. Returns false for a type without a
// layout or data that ends too early, and `text` may then already hold the first fields, so it
// must not be used.
bool decode_record(int type, const std::vector<uint8_t>& data, std::string& text) {
    const Layout* layout = find_layout(type);
    if (!layout) return false;
    std::size_t at = 0;
    text = "D" + std::to_string(type);
    for (const Field& f : layout->fields) {
        // Guards the reads below, since neither get nor the indexing checks the end of the data.
        if (at + static_cast<std::size_t>(field_size(f)) > data.size()) return false;
        std::string value;
        char buffer[64];
        switch (f.kind) {
            case Kind::u8: value = std::to_string(data[at]); break;
            case Kind::u16: value = std::to_string(get(data, at, 2)); break;
            case Kind::s16: value = std::to_string(static_cast<int16_t>(get(data, at, 2))); break;
            case Kind::u32: value = std::to_string(get(data, at, 4)); break;
            case Kind::semicircle:
                // Six decimals are coarser than a semicircle: reading the text back can move a
                // position by up to about 6 semicircles.
                std::snprintf(buffer, sizeof buffer, "%.6f",
                              static_cast<int32_t>(get(data, at, 4)) / kSemicirclesPerDegree);
                value = buffer;
                break;
            case Kind::f32: {
                const uint32_t bits = static_cast<uint32_t>(get(data, at, 4));
                float v;
                std::memcpy(&v, &bits, sizeof v);
                std::snprintf(buffer, sizeof buffer, "%g", v);
                value = buffer;
                break;
            }
            case Kind::time: value = time_text(static_cast<uint32_t>(get(data, at, 4))); break;
            case Kind::chars:
                // The whole field, so that a NUL and the fill after it show.
                value = quoted(std::string(data.begin() + at, data.begin() + at + f.width));
                break;
            case Kind::text: {
                std::size_t n = 0;
                while (at + n < data.size() && data[at + n] != 0) ++n;
                // Without a closing NUL the string may have been cut, so the whole record is
                // refused.
                if (at + n >= data.size()) return false;  // no NUL
                value = quoted(std::string(data.begin() + at, data.begin() + at + n));
                // Moves past the NUL too. The `continue` skips the common step at the end of the
                // loop, which would count one byte twice.
                at += n + 1;
                text += std::string(" ") + f.name + "=" + value;
                continue;
            }
            case Kind::bytes:
                for (int i = 0; i < f.width; ++i) {
                    std::snprintf(buffer, sizeof buffer, "%02x", data[at + i]);
                    value += buffer;
                }
                break;
        }
        at += static_cast<std::size_t>(field_size(f));
        text += std::string(" ") + f.name + "=" + value;
    }
    // Surplus bytes do not fail the record; only their number is noted. No layout has a field
    // named extra, so such a line is refused when it is loaded again.
    if (at < data.size()) text += " extra=" + std::to_string(data.size() - at);
    return true;
}

bool is_field_line(const std::string& text) {
    // The word after the list name: a data type ("D210") rather than a hex byte.
    std::istringstream words(text);
    std::string list, second;
    words >> list >> second;
    // The length tells the two apart: D2 can be a hexadecimal byte, but a data type such as D210
    // has at least four characters.
    return second.size() >= 4 && second[0] == 'D' && std::isdigit(static_cast<unsigned char>(second[1]));
}

// `text` starts at the data type, with the list name already split off into `list`. The type is
// needed first, because it selects both the kind of record and the layout for its fields.
bool parse_record_line(const std::string& list, const std::string& text, RecordKind& kind,
                       std::vector<uint8_t>& data, std::string& error) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] != 'D') {
        error = "a record line begins with its data type (D103 ...)";
        return false;
    }
    const std::size_t end = text.find_first_of(" \t", start);
    const int type = std::atoi(text.c_str() + start + 1);
    if (!kind_in_list(list, type, kind)) {
        error = "unknown list " + list;
        return false;
    }
    FieldValues fields;
    // A line with only a data type passes empty text on, and every field then takes its fallback.
    if (!parse_fields(end == std::string::npos ? "" : text.substr(end), fields, error)) return false;
    return encode_record(type, fields, data, error);
}

namespace {

// The records-file list a kind of record belongs to, so that a saved upload
// can be loaded again as the records of a receiver.
const char* list_name(RecordKind kind) {
    // Several kinds share a list here; kind_in_list tells them apart again by data type when the
    // line is loaded.
    switch (kind) {
        case RecordKind::waypoint: return "waypoints";
        case RecordKind::route_header:
        case RecordKind::route_waypoint:
        case RecordKind::route_link: return "routes";
        case RecordKind::track_header:
        case RecordKind::track_point: return "track";
        case RecordKind::proximity: return "proximity";
    }
    return "?";
}

}  // namespace

std::string describe_upload(uint8_t pid, const std::vector<uint8_t>& data, int link_protocol,
                            const DataTypes& types) {
    // The count packet needs the identifier of its own link: 27 is a proximity record under link
    // protocol 2, and 35 is a waypoint under the others.
    const uint8_t records_pid = link_protocol == 2 ? 35 : 27;
    // The size is checked because get reads two bytes without a test. Data 2, 0 gives `records 2`;
    // with any other size the packet goes on to the steps below.
    if (pid == records_pid && data.size() == 2) return "records " + std::to_string(get(data, 0, 2));
    if (pid == 12 && data.size() == 2) return "end " + std::to_string(get(data, 0, 2));
    RecordKind kind;
    std::string fields;
    const bool known = kind_of_pid(pid, link_protocol, kind);
    // `kind` has a value only when `known` is true, so that test must come first, here and in the
    // hexadecimal line.
    if (known && decode_record(types.of(kind), data, fields)) return std::string(list_name(kind)) + " " + fields;
    // Without a layout: the packet in hexadecimal, under its list when it has one.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, " %02x", pid);
    // A waypoint packet, identifier 35, with the two bytes 1 and 2 is too short to decode and
    // becomes `waypoints 23 01 02`. An identifier without a kind is listed as `packet`.
    std::string line = std::string(known ? list_name(kind) : "packet") + buffer;
    for (uint8_t b : data) {
        std::snprintf(buffer, sizeof buffer, " %02x", b);
        line += buffer;
    }
    return line;
}

}  // namespace garmin_sim
