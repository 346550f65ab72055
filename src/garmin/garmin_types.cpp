#include "garmin/garmin_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "store/record.h"

namespace tesk {

namespace {

// Widths of the current record's text fields.
constexpr std::size_t kIdentWidth = 40;
constexpr std::size_t kCommentWidth = 81;
constexpr std::size_t kGarminCommentWidth = 40;
constexpr std::size_t kFacilityWidth = 30;
constexpr std::size_t kCityWidth = 24;
constexpr std::size_t kSpwTextWidth = 254;

// Texts sent as NUL-terminated strings are held to the lengths Garmin's
// receivers take, which also keeps every packet within the send buffer.
constexpr std::size_t kSendIdentMax = 50;
constexpr std::size_t kSendCommentMax = 50;
constexpr std::size_t kSendFacilityMax = 30;
constexpr std::size_t kSendCityMax = 24;
constexpr std::size_t kSendRouteNameMax = 20;

// The subclass of a user waypoint in D108 to D110 and D210.
constexpr uint8_t kUserSubclass[18] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

LayoutResult short_record(std::size_t needed) {
    LayoutResult r;
    r.status = LayoutStatus::too_short;
    r.needed = needed;
    return r;
}

LayoutResult unknown_layout() {
    LayoutResult r;
    r.status = LayoutStatus::unknown_type;
    return r;
}

std::string cut(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

std::string storable(std::string text) {
    make_text_storable(text);
    return text;
}

std::string trimmed(std::string text) {
    make_text_storable(text);
    trim_blanks(text);
    return text;
}

void set_position(const PacketView& data, std::size_t lat_offset) {
    CurrentRecord& r = current;
    r.latitude = semicircles_to_degrees(data.s32(lat_offset));
    r.longitude = semicircles_to_degrees(data.s32(lat_offset + 4));
    set_hemispheres();
}

// The 58 bytes that D100 to D107, D151 to D155, D400 and D403 share.
void read_d100_common(const PacketView& data) {
    CurrentRecord& r = current;
    r.ident = trimmed(data.fixed_text(0, 6));
    set_position(data, 6);
    r.comment = trimmed(data.fixed_text(18, kGarminCommentWidth));
    set_time_text(0);
}

void read_d151_places(const PacketView& data, LayoutResult& result) {
    CurrentRecord& r = current;
    r.proximity_distance = data.f32(58);
    r.facility = trimmed(data.fixed_text(62, kFacilityWidth));
    r.city = trimmed(data.fixed_text(92, kCityWidth));
    r.state = trimmed(data.fixed_text(116, 2));
    result.altitude = static_cast<float>(data.s16(118));
    r.country_code = trimmed(data.fixed_text(120, 2));
    r.waypoint_class = data.u8(123);
}

// D150 fields from `base` (0, or 2 after the index of D450). Its texts are
// taken at their widths as the receiver pads them.
void read_d150(const PacketView& data, std::size_t base, LayoutResult& result) {
    CurrentRecord& r = current;
    r.ident = trimmed(data.fixed_text(base, 6));
    r.country_code = storable(data.fixed_text(base + 6, 2));
    r.waypoint_class = data.u8(base + 8);
    set_position(data, base + 9);
    result.altitude = static_cast<float>(data.s16(base + 17));
    r.city = storable(data.fixed_text(base + 19, kCityWidth));
    r.state = storable(data.fixed_text(base + 43, 2));
    r.facility = storable(data.fixed_text(base + 45, kFacilityWidth));
    r.comment = trimmed(data.fixed_text(base + 75, kGarminCommentWidth));
    // D150 carries no time: the download time, as for the other layouts
    // without one (the previous record's date would be a wrong one).
    set_time_text(0);
}

// D105 and D106: the receiver's name of the point is kept as spw_ident and
// the point is named SPWnnn in download order.
void name_route_point(const std::string& name, const WaypointDecodeContext& context) {
    CurrentRecord& r = current;
    uint16_t counter = 1;
    if (context.spw_counter) counter = ++*context.spw_counter;
    set_time_text(0);
    r.spw_ident = cut(storable(name), kSpwTextWidth);
    r.comment = cut(r.spw_ident, kGarminCommentWidth);
    r.ident = format_text("SPW%03d", counter);
    r.spw_flag = 1;
}

// D108 to D110: class, symbol, subclass, position and the floats they share.
void read_d108_fixed(const PacketView& data, std::size_t class_offset, LayoutResult& result) {
    CurrentRecord& r = current;
    r.waypoint_class = data.u8(class_offset);
    r.symbol = data.s16(4);
    for (std::size_t i = 0; i < r.subclass.size(); ++i) r.subclass[i] = data.u8(6 + i);
    set_position(data, 24);
    result.altitude = known_float(data.f32(32));
    result.depth = known_float(data.f32(36));
}

// The six texts of D108 to D110: ident, comment, facility, city, address,
// cross road. Facility, address and cross road are not kept.
void read_d108_texts(const PacketView& data, std::size_t offset, LayoutResult& result) {
    CurrentRecord& r = current;
    bool terminated = true;
    bool all_terminated = true;
    r.ident = storable(data.terminated_text(offset, kIdentWidth, terminated));
    all_terminated = all_terminated && terminated;
    r.comment = storable(data.terminated_text(offset, kCommentWidth, terminated));
    all_terminated = all_terminated && terminated;
    data.terminated_text(offset, 0, terminated);  // facility
    all_terminated = all_terminated && terminated;
    r.city = storable(data.terminated_text(offset, kCityWidth, terminated));
    all_terminated = all_terminated && terminated;
    data.terminated_text(offset, 0, terminated);  // address
    all_terminated = all_terminated && terminated;
    data.terminated_text(offset, 0, terminated);  // cross road
    all_terminated = all_terminated && terminated;
    result.unterminated_text = !all_terminated;
}

// Writes the 58 bytes of the D100 family: ident padded with blanks to 6 (a
// D105/D106 route point sends the start of its receiver name instead),
// position, 4 zero bytes, the comment (40 blanks when there is none).
void write_d100_common(const CurrentRecord& r, SendData& data) {
    if ((r.format_number == 105 || r.format_number == 106) && r.spw_flag) {
        std::memset(data.data(), 0, 6);
        std::memcpy(data.data(), r.spw_ident.data(), std::min<std::size_t>(6, r.spw_ident.size()));
    } else {
        std::memset(data.data(), ' ', 6);
        std::memcpy(data.data(), r.ident.data(), std::min<std::size_t>(6, r.ident.size()));
    }
    put_u32(&data[6], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
    put_u32(&data[10], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
    std::memset(&data[14], 0, 4);
    if (!r.comment.empty()) put_fixed_text(&data[18], kGarminCommentWidth, r.comment);
}

// A NUL-terminated text at `at`, cut at `max`; returns the position after the NUL.
std::size_t put_terminated(SendData& data, std::size_t at, std::string_view text, std::size_t max) {
    if (at >= kMaxSendData) return at;
    const std::size_t room = kMaxSendData - at - 1;
    const std::size_t n = std::min({text.size(), max, room});
    for (std::size_t i = 0; i < n; ++i) data[at + i] = static_cast<uint8_t>(text[i]);
    data[at + n] = 0;
    return at + n + 1;
}

// Route point names of D105/D106: the receiver name when the record has one.
std::string route_point_name(const CurrentRecord& r) { return r.spw_flag ? r.spw_ident : r.ident; }

// D106 route point texts: vertical bars become blanks, blanks trimmed.
std::string d106_text(std::string text) {
    std::replace(text.begin(), text.end(), '|', ' ');
    trim_blanks(text);
    return text;
}

uint8_t class_or(uint8_t waypoint_class, uint8_t fallback) {
    return waypoint_class == 0xFF ? fallback : waypoint_class;
}

// D108 to D110 after the class byte: colour and display, attributes,
// symbol, subclass, position, altitude, depth, distance, state, country.
void write_d108_fixed(const CurrentRecord& r, const WaypointEncodeOptions& options, SendData& data,
                      std::size_t class_offset) {
    data[class_offset] = class_or(r.waypoint_class, 0);
    put_u16(&data[4], static_cast<uint16_t>(r.symbol));
    std::memcpy(&data[6], kUserSubclass, sizeof kUserSubclass);
    put_u32(&data[24], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
    put_u32(&data[28], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
    put_f32(&data[32], options.altitude.value_or(kGarminUnknownFloat));
    put_f32(&data[36], kGarminUnknownFloat);
    put_f32(&data[40], options.proximity ? r.proximity_distance : kGarminUnknownFloat);
    std::memcpy(&data[44], "    ", 4);  // state and country not known
}

std::size_t write_d108_texts(const CurrentRecord& r, SendData& data, std::size_t at) {
    at = put_terminated(data, at, r.ident, kSendIdentMax);
    at = put_terminated(data, at, r.comment, kSendCommentMax);
    at = put_terminated(data, at, r.facility, kSendFacilityMax);
    at = put_terminated(data, at, r.city, kSendCityMax);
    at = put_terminated(data, at, "", 0);  // address
    return put_terminated(data, at, "", 0);  // cross road
}

std::string blank_padded_ident(std::string ident) {
    if (ident.size() < 6) ident.append(6 - ident.size(), ' ');
    return ident;
}

// Whole metres as D150 to D155 carry them.
uint16_t altitude_s16(std::optional<float> altitude) {
    if (!altitude) return 0;
    const float held = std::clamp(*altitude, -32768.0f, 32767.0f);
    return static_cast<uint16_t>(static_cast<int16_t>(std::lround(held)));
}

float distance_of(const CurrentRecord& r, const WaypointEncodeOptions& options) {
    return options.proximity ? r.proximity_distance : 0.0f;
}

}  // namespace

// ---- Byte access --------------------------------------------------------

uint8_t PacketView::u8(std::size_t offset) const { return has(offset, 1) ? data_[offset] : 0; }

uint16_t PacketView::u16(std::size_t offset) const {
    if (!has(offset, 2)) return 0;
    return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

uint32_t PacketView::u32(std::size_t offset) const {
    if (!has(offset, 4)) return 0;
    return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
}

float PacketView::f32(std::size_t offset) const {
    const uint32_t bits = u32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string PacketView::fixed_text(std::size_t offset, std::size_t width) const {
    if (offset >= size_) return {};
    width = std::min(width, size_ - offset);
    const uint8_t* start = data_ + offset;
    const void* nul = std::memchr(start, 0, width);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : width;
    return std::string(reinterpret_cast<const char*>(start), n);
}

std::string PacketView::terminated_text(std::size_t& offset, std::size_t keep, bool& terminated) const {
    if (offset >= size_) {
        terminated = false;
        return {};
    }
    const uint8_t* start = data_ + offset;
    const std::size_t left = size_ - offset;
    const void* nul = std::memchr(start, 0, left);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : left;
    terminated = nul != nullptr;
    offset += nul ? n + 1 : n;
    return std::string(reinterpret_cast<const char*>(start), std::min(n, keep));
}

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    put_u16(at, static_cast<uint16_t>(value));
    put_u16(at + 2, static_cast<uint16_t>(value >> 16));
}

void put_f32(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(at, bits);
}

// ---- Values -------------------------------------------------------------

double semicircles_to_degrees(int32_t semicircles) { return semicircles / kSemicirclesPerDegree; }

int32_t degrees_to_semicircles(double degrees) {
    const double s = degrees * kSemicirclesPerDegree;
    if (std::isnan(s)) return 0;
    if (s >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (s <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

std::optional<float> known_float(float value) {
    if (std::isnan(value) || std::fabs(value) >= 1.0e24f) return std::nullopt;
    return value;
}

int display_from_d103(int code) {
    if (code == 0) return 3;
    if (code == 2) return 5;
    return code;
}

int display_to_d103(int display) {
    if (display == 3) return 0;
    if (display == 5) return 2;
    return display;
}

int color_from_d107(int code) {
    if (code == 2) return 3;
    if (code == 3) return 2;
    return code;
}

int color_to_d107(int color) {
    switch (color) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 3;
        case 3: return 2;
        case 4: return 0;
        default: return -1;
    }
}

void set_time_text(uint32_t seconds) {
    int64_t s = seconds;
    if (seconds == 0 || seconds == kGarminUnknownTime) s = now_unix() - kUnixToGarminOffset;
    current.date_text = garmin_seconds_to_text(static_cast<int32_t>(static_cast<uint32_t>(s)));
}

void make_text_storable(std::string& text) {
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ';') c = ':';
        else if (u < 32 || u == 127) c = ' ';
    }
}

// ---- Decoding -----------------------------------------------------------

std::size_t waypoint_layout_size(int type) {
    switch (type) {
        case 100: return 58;
        case 101: return 63;
        case 102: return 64;
        case 103: return 60;
        case 104: return 65;
        // The layouts with NUL-terminated texts: their fixed part. A text
        // cut off by the end of the record is reported by the decoder.
        case 105: return 10;
        case 106: return 24;
        case 107: return 65;
        case 108: return 48;
        case 109: return 52;
        case 110: return 62;
        case 150: return 115;
        case 151: return 124;
        case 152: return 124;
        case 154: return 126;
        case 155: return 127;
        case 400: return 62;
        case 403: return 64;
        case 450: return 121;
        default: return 0;
    }
}

bool is_waypoint_layout(int type) { return waypoint_layout_size(type) != 0; }

LayoutResult decode_waypoint_layout(int type, const PacketView& data, const WaypointDecodeContext& context) {
    const std::size_t needed = waypoint_layout_size(type);
    if (needed == 0) return unknown_layout();
    if (data.size() < needed) return short_record(needed);

    CurrentRecord& r = current;
    LayoutResult result;
    switch (type) {
        case 100:
        case 400: read_d100_common(data); break;
        case 101:
            read_d100_common(data);
            r.proximity_distance = data.f32(58);
            r.symbol = data.u8(62);
            break;
        case 102:
            read_d100_common(data);
            r.proximity_distance = data.f32(58);
            r.symbol = data.s16(62);
            break;
        case 103:
        case 403:
            read_d100_common(data);
            r.symbol = data.u8(58);
            r.display = static_cast<int16_t>(display_from_d103(data.u8(59)));
            break;
        case 104:
            read_d100_common(data);
            r.proximity_distance = data.f32(58);
            r.symbol = data.s16(62);
            r.display = data.u8(64);
            break;
        case 107:
            read_d100_common(data);
            r.symbol = data.u8(58);
            r.display = static_cast<int16_t>(display_from_d103(data.u8(59)));
            r.proximity_distance = data.f32(60);
            r.color = static_cast<uint8_t>(color_from_d107(data.u8(64)));
            break;
        case 151:
        case 152:
        case 154:
        case 155:
            read_d100_common(data);
            read_d151_places(data, result);
            if (type >= 154) r.symbol = data.s16(124);
            if (type == 155) r.display = data.u8(126);
            break;
        case 105: {
            set_position(data, 0);
            r.symbol = data.s16(8);
            std::size_t at = 10;
            bool terminated = true;
            const std::string name = data.terminated_text(at, kSpwTextWidth, terminated);
            result.unterminated_text = !terminated;
            r.spw_link.clear();
            name_route_point(name, context);
            break;
        }
        case 106: {
            r.waypoint_class = data.u8(0);
            for (std::size_t i = 0; i < r.subclass.size(); ++i) r.subclass[i] = data.u8(1 + i);
            set_position(data, 14);
            r.symbol = data.s16(22);
            std::size_t at = 24;
            bool name_terminated = true;
            bool link_terminated = true;
            const std::string name = data.terminated_text(at, kSpwTextWidth, name_terminated);
            const std::string link = data.terminated_text(at, kSpwTextWidth, link_terminated);
            result.unterminated_text = !name_terminated || !link_terminated;
            r.spw_link = storable(link);
            name_route_point(name, context);
            break;
        }
        case 108:
            read_d108_fixed(data, 0, result);
            read_d108_texts(data, 48, result);
            set_time_text(0);
            break;
        case 109:
        case 110:
            read_d108_fixed(data, 1, result);
            r.display = static_cast<int16_t>(display_from_d103((data.u8(2) >> 5) & 3));
            if (type == 109) {
                read_d108_texts(data, 52, result);
                set_time_text(0);
            } else {
                result.temperature = known_float(data.f32(52));
                read_d108_texts(data, 62, result);
                set_time_text(data.u32(56));
            }
            break;
        case 150: read_d150(data, 0, result); break;
        case 450: read_d150(data, 2, result); break;
    }
    return result;
}

LayoutResult decode_proximity_distance(int type, const PacketView& data) {
    std::size_t offset = 0;
    switch (type) {
        case 400: offset = 58; break;
        case 403: offset = 60; break;
        case 450: offset = 117; break;
        case 101:
        case 102:
        case 152: return {};
        default: return unknown_layout();
    }
    if (!data.has(offset, 4)) return short_record(offset + 4);
    current.proximity_distance = data.f32(offset);
    return {};
}

LayoutResult decode_route_header(int type, const PacketView& data, int& route_number, std::string& route_name) {
    switch (type) {
        case 200:
            if (data.size() < 1) return short_record(1);
            route_number = data.u8(0);
            route_name = "None";
            return {};
        case 201:
            if (data.size() < 21) return short_record(21);
            route_number = data.u8(0);
            // The receiver pads the name with blanks.
            route_name = trimmed(data.fixed_text(1, 20));
            return {};
        case 202: {
            if (data.size() < 1) return short_record(1);
            LayoutResult result;
            std::size_t at = 0;
            bool terminated = true;
            std::string name = data.terminated_text(at, 254, terminated);
            result.unterminated_text = !terminated;
            name.erase(std::remove(name.begin(), name.end(), '\n'), name.end());
            route_name = storable(name);
            route_number = route_number + 1;
            return result;
        }
        default: return unknown_layout();
    }
}

LayoutResult decode_route_link(int type, const PacketView& data) {
    if (type != 210) return unknown_layout();
    if (data.size() < 21) return short_record(21);
    LayoutResult result;
    std::size_t at = 20;
    bool terminated = true;
    data.terminated_text(at, 0, terminated);
    result.unterminated_text = !terminated;
    return result;
}

LayoutResult decode_track_point_layout(int type, const PacketView& data, bool& new_segment) {
    std::size_t needed = 0;
    std::size_t flag_offset = 0;
    switch (type) {
        case 300: needed = 13, flag_offset = 12; break;
        case 301: needed = 21, flag_offset = 20; break;
        case 302: needed = 25, flag_offset = 24; break;
        default: return unknown_layout();
    }
    if (data.size() < needed) return short_record(needed);
    LayoutResult result;
    set_position(data, 0);
    set_time_text(data.u32(8));
    new_segment = data.u8(flag_offset) != 0;
    if (type != 300) {
        result.altitude = known_float(data.f32(12));
        result.depth = known_float(data.f32(16));
    }
    if (type == 302) result.temperature = known_float(data.f32(20));
    return result;
}

LayoutResult decode_track_header(int type, const PacketView& data, std::string& name) {
    switch (type) {
        case 310:
        case 312: {
            if (data.size() < 3) return short_record(3);
            LayoutResult result;
            std::size_t at = 2;
            bool terminated = true;
            name = trimmed(data.terminated_text(at, 254, terminated));
            result.unterminated_text = !terminated;
            return result;
        }
        case 311:
            if (data.size() < 2) return short_record(2);
            name = std::to_string(data.u16(0));
            return {};
        default: return unknown_layout();
    }
}

// ---- Encoding -----------------------------------------------------------

void put_fixed_text(uint8_t* field, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    if (n < width) field[n] = 0;
}

std::size_t encode_waypoint_layout(int type, const CurrentRecord& r, const WaypointEncodeOptions& options,
                                   SendData& data) {
    const float distance = distance_of(r, options);
    switch (type) {
        case 100: write_d100_common(r, data); return 58;
        case 101:
            write_d100_common(r, data);
            put_f32(&data[58], distance);
            data[62] = static_cast<uint8_t>(r.symbol);
            return 63;
        case 102:
            write_d100_common(r, data);
            put_f32(&data[58], distance);
            put_u16(&data[62], static_cast<uint16_t>(r.symbol));
            return 64;
        case 103:
            write_d100_common(r, data);
            data[58] = static_cast<uint8_t>(r.symbol);
            data[59] = static_cast<uint8_t>(display_to_d103(r.display));
            return 60;
        case 104:
            write_d100_common(r, data);
            put_f32(&data[58], distance);
            put_u16(&data[62], static_cast<uint16_t>(r.symbol));
            data[64] = static_cast<uint8_t>(r.display);
            return 65;
        case 105: {
            put_u32(&data[0], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
            put_u32(&data[4], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
            put_u16(&data[8], static_cast<uint16_t>(r.symbol));
            return put_terminated(data, 10, route_point_name(r), kSendIdentMax);
        }
        case 106: {
            data[0] = class_or(r.waypoint_class, 0);
            std::memcpy(&data[1], r.subclass.data(), r.subclass.size());
            put_u32(&data[14], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
            put_u32(&data[18], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
            put_u16(&data[22], static_cast<uint16_t>(r.symbol));
            const std::size_t at = put_terminated(data, 24, d106_text(route_point_name(r)), kSendIdentMax);
            return put_terminated(data, at, d106_text(r.spw_link), kSendIdentMax);
        }
        case 107: {
            write_d100_common(r, data);
            data[58] = static_cast<uint8_t>(r.symbol);
            data[59] = static_cast<uint8_t>(display_to_d103(r.display));
            put_f32(&data[60], distance);
            if (const int color = color_to_d107(r.color); color >= 0) data[64] = static_cast<uint8_t>(color);
            return 65;
        }
        case 108:
            write_d108_fixed(r, options, data, 0);
            data[1] = 0xFF;  // default colour
            data[2] = static_cast<uint8_t>(display_to_d103(r.display));
            data[3] = 0x60;
            return write_d108_texts(r, data, 48);
        case 109:
        case 110: {
            data[0] = 0x01;
            write_d108_fixed(r, options, data, 1);
            data[2] = static_cast<uint8_t>(0x1F | ((display_to_d103(r.display) & 3) << 5));
            data[3] = type == 109 ? 0x70 : 0x80;
            put_u32(&data[48], kGarminUnknownTime);  // ETE
            if (type == 109) return write_d108_texts(r, data, 52);
            put_f32(&data[52], kGarminUnknownFloat);  // temperature
            put_u32(&data[56], options.garmin_time.value_or(kGarminUnknownTime));
            put_u16(&data[60], 0);  // category
            return write_d108_texts(r, data, 62);
        }
        case 150: {
            put_fixed_text(&data[0], 6, blank_padded_ident(r.ident));
            put_fixed_text(&data[6], 2, r.country_code);
            data[8] = class_or(r.waypoint_class, 4);
            put_u32(&data[9], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
            put_u32(&data[13], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
            put_u16(&data[17], altitude_s16(options.altitude));
            put_fixed_text(&data[19], kCityWidth, r.city);
            put_fixed_text(&data[43], 2, r.state);
            put_fixed_text(&data[45], kFacilityWidth, r.facility);
            put_fixed_text(&data[75], kGarminCommentWidth, r.comment);
            return 115;
        }
        case 151:
        case 152:
        case 154:
        case 155: {
            write_d100_common(r, data);
            put_f32(&data[58], distance);
            // D155 leaves the blank fill where a text is empty.
            auto text = [&](std::size_t at, std::size_t width, const std::string& value) {
                if (type != 155 || !value.empty()) put_fixed_text(&data[at], width, value);
            };
            // The ident at 0 is the common part's, already padded to 6.
            text(62, kFacilityWidth, r.facility);
            text(92, kCityWidth, r.city);
            text(116, 2, r.state);
            text(120, 2, r.country_code);
            put_u16(&data[118], altitude_s16(options.altitude));
            if (type == 151) {
                data[123] = class_or(r.waypoint_class, 2);
                return 124;
            }
            data[122] = 0;
            data[123] = class_or(r.waypoint_class, 4);
            if (type == 152) return 124;
            put_u16(&data[124], static_cast<uint16_t>(r.symbol));
            if (type == 154) return 126;
            data[126] = static_cast<uint8_t>(r.display);
            return 127;
        }
        case 400: write_d100_common(r, data); return 58;
        case 403:
            write_d100_common(r, data);
            data[58] = static_cast<uint8_t>(r.symbol);
            data[59] = static_cast<uint8_t>(display_to_d103(r.display));
            return 60;
        case 450: {
            // The proximity index first, the D150 fields after it.
            SendData d150;
            d150.fill(' ');
            encode_waypoint_layout(150, r, options, d150);
            put_u16(&data[0], options.proximity_index);
            std::memcpy(&data[2], d150.data(), 115);
            return 117;
        }
        default: return 0;
    }
}

std::size_t encode_proximity_part(int type, float distance, std::size_t size, SendData& data) {
    switch (type) {
        case 400: put_f32(&data[58], distance); return 62;
        case 403: put_f32(&data[60], distance); return 64;
        case 450: put_f32(&data[117], distance); return 121;
        case 101:
        case 102:
        case 107:
        case 152: return size;
        default: return 0;
    }
}

std::size_t encode_route_header(int type, int route_number, std::string_view route_name, SendData& data) {
    const std::string name = to_upper(route_name);
    switch (type) {
        case 200: data[0] = static_cast<uint8_t>(route_number); return 1;
        case 201:
            data[0] = static_cast<uint8_t>(route_number);
            std::memset(&data[1], 0, 20);
            std::memcpy(&data[1], name.data(), std::min<std::size_t>(20, name.size()));
            return 21;
        case 202: {
            std::string text = cut(name, kSendRouteNameMax);
            trim_blanks(text);
            return put_terminated(data, 0, text, kSendRouteNameMax);
        }
        default: return 0;
    }
}

std::size_t encode_route_link(int type, SendData& data) {
    if (type != 210) return 0;
    put_u16(&data[0], 3);
    std::memcpy(&data[2], kUserSubclass, sizeof kUserSubclass);
    data[20] = 0;
    return 21;
}

std::size_t encode_track_point_layout(int type, const CurrentRecord& r, uint32_t garmin_time, bool new_segment,
                                      std::optional<float> altitude, SendData& data) {
    put_u32(&data[0], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
    put_u32(&data[4], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
    put_u32(&data[8], garmin_time);
    if (type != 301 && type != 302) {
        data[12] = new_segment ? 1 : 0;
        return 13;
    }
    put_f32(&data[12], altitude.value_or(kGarminUnknownFloat));
    put_f32(&data[16], kGarminUnknownFloat);  // depth
    if (type == 301) {
        data[20] = new_segment ? 1 : 0;
        return 21;
    }
    put_f32(&data[20], kGarminUnknownFloat);  // temperature
    data[24] = new_segment ? 1 : 0;
    return 25;
}

std::size_t encode_track_header(int type, int segment_number, SendData& data) {
    switch (type) {
        case 310:
        case 312:
            data[0] = 1;     // shown on the map
            data[1] = 0xFF;  // default colour
            return put_terminated(data, 2, std::to_string(segment_number), kSendIdentMax);
        case 311: put_u16(&data[0], static_cast<uint16_t>(segment_number)); return 2;
        default: return 0;
    }
}

}  // namespace tesk
