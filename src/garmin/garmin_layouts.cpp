// The waypoint and track point layouts of the Garmin records, as tables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "base/text_helpers.h"
#include "garmin/garmin_layout_parts.h"
#include "garmin/garmin_types.h"
#include "store/record.h"

namespace tesk {

using namespace garmin_layout_parts;

namespace {

void set_position(CurrentRecord& r, const PacketView& data, std::size_t lat_offset) {
    r.latitude = semicircles_to_degrees(data.s32(lat_offset));
    r.longitude = semicircles_to_degrees(data.s32(lat_offset + 4));
    set_hemispheres(r);
}

// D105 and D106: the receiver's name of the point is kept as spw_ident and
// the point is named SPWnnn in download order.
void name_route_point(CurrentRecord& current, CurrentRecord& r, const std::string& name,
                      const WaypointDecodeContext& context) {
    uint16_t counter = 1;
    if (context.spw_counter) counter = ++*context.spw_counter;
    set_time_text(current, r, 0);
    r.spw_ident = cut(storable(name), kSpwTextWidth);
    r.comment = cut(r.spw_ident, kGarminCommentWidth);
    r.ident = format_text("SPW%03d", counter);
    r.spw_flag = 1;
}

// The six texts of D108 to D110: ident, comment, facility, city, address,
// cross road. Facility, address and cross road are not kept.
void read_d108_texts(CurrentRecord& r, const PacketView& data, std::size_t offset, LayoutResult& result) {
    std::string* kept[] = {&r.ident, &r.comment, nullptr, &r.city, nullptr, nullptr};
    const std::size_t widths[] = {kIdentWidth, kCommentWidth, 0, kCityWidth, 0, 0};
    bool all_terminated = true;
    for (std::size_t i = 0; i < 6; ++i) {
        bool terminated = true;
        std::string text = data.terminated_text(offset, widths[i], terminated);
        if (kept[i]) *kept[i] = storable(std::move(text));
        all_terminated = all_terminated && terminated;
    }
    result.unterminated_text = !all_terminated;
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

// ---- The layouts as tables ---------------------------------------------
//
// Every layout is a list of fields, each a kind at an offset. The size of a
// layout, its decoder and its encoder all walk the same list.

enum class Field : uint8_t {
    ident_d100,           // 6 bytes, trimmed in; out blank padded (a D105/D106 route point: its receiver name)
    ident_d150,           // 6 bytes, trimmed in; out blank padded
    position,             // latitude and longitude in semicircles, 8 bytes
    fill,                 // `width` bytes of `value` out; nothing in
    comment_d100,         // 40 bytes, trimmed in; out only when there is a comment
    text_trimmed,         // `width` bytes of `text`, trimmed in; out always
    text_trimmed_if_any,  // the same, out only when not empty (the blank fill stays)
    text_storable,        // `width` bytes of `text`, in as the receiver pads them; out always
    no_time,              // the layout carries no time: in, the download time
    time,                 // garmin seconds; out the record's time, else "not known"
    distance,             // float proximity distance; out 0 unless a proximity waypoint
    distance_or_unknown,  // not read; out the distance of a proximity waypoint, else "not known"
    proximity_distance,   // the proximity part after the waypoint (D400, D403, D450)
    symbol_u8,
    symbol_s16,
    display_d103,         // byte, D103 codes
    display_raw,          // byte, internal codes
    display_d103_out,     // byte, D103 codes; not read
    display_bits,         // bits 5-6 of the colour byte, D103 codes; out with the default colour
    color_d107,           // byte; out only a colour D107 has
    class_u8,             // byte; out `value` when the record has no class
    subclass_13,          // the record's 13 subclass bytes both ways
    subclass_user,        // 18 bytes: read into the record's subclass; out a user waypoint's
    altitude_s16,         // whole metres
    altitude_f32,
    depth_f32,            // read for the caller; out "not known"
    temperature_f32,      // read for the caller; out "not known"
    index_u16,            // D450: the proximity index out; not read
    segment_flag,         // byte: the track point starts a new segment
    name_d105,            // NUL-terminated route point name
    names_d106,           // NUL-terminated route point name and link
    texts_d108,           // the six NUL-terminated texts of D108 to D110
    d150_part,            // the D150 fields from this offset (D450)
};

struct FieldRow {
    Field field;
    uint8_t offset;
    uint8_t width = 0;  // text width, bytes of a fill
    uint8_t value = 0;  // fill byte, class fallback
    std::string CurrentRecord::*text = nullptr;
};

constexpr FieldRow at(Field field, uint8_t offset) { return {field, offset}; }
constexpr FieldRow text_at(Field field, uint8_t offset, uint8_t width, std::string CurrentRecord::*text) {
    return {field, offset, width, 0, text};
}
constexpr FieldRow fill_at(uint8_t offset, uint8_t width, uint8_t value) { return {Field::fill, offset, width, value}; }
constexpr FieldRow class_at(uint8_t offset, uint8_t fallback) { return {Field::class_u8, offset, 0, fallback}; }

using F = Field;
using R = CurrentRecord;

// The 58 bytes that D100 to D107, D151 to D155, D400 and D403 share.
constexpr FieldRow kD100Common[] = {
    at(F::ident_d100, 0), at(F::position, 6), fill_at(14, 4, 0), at(F::comment_d100, 18), at(F::no_time, 0),
};
constexpr FieldRow kD101[] = {at(F::distance, 58), at(F::symbol_u8, 62)};
constexpr FieldRow kD102[] = {at(F::distance, 58), at(F::symbol_s16, 62)};
constexpr FieldRow kD103[] = {at(F::symbol_u8, 58), at(F::display_d103, 59)};
constexpr FieldRow kD104[] = {at(F::distance, 58), at(F::symbol_s16, 62), at(F::display_raw, 64)};
constexpr FieldRow kD107[] = {at(F::symbol_u8, 58), at(F::display_d103, 59), at(F::distance, 60),
                              at(F::color_d107, 64)};
constexpr FieldRow kD105[] = {at(F::position, 0), at(F::symbol_s16, 8), at(F::name_d105, 10)};
constexpr FieldRow kD106[] = {class_at(0, 0), at(F::subclass_13, 1), at(F::position, 14), at(F::symbol_s16, 22),
                              at(F::names_d106, 24)};
// D108 to D110 share their fixed part after the bytes 0 to 3.
constexpr FieldRow kD108Common[] = {
    at(F::symbol_s16, 4),   at(F::subclass_user, 6), at(F::position, 24), at(F::altitude_f32, 32),
    at(F::depth_f32, 36),   at(F::distance_or_unknown, 40), fill_at(44, 4, ' '),  // state and country not known
};
constexpr FieldRow kD108[] = {class_at(0, 0), fill_at(1, 1, 0xFF), at(F::display_d103_out, 2), fill_at(3, 1, 0x60),
                              at(F::texts_d108, 48), at(F::no_time, 0)};
constexpr FieldRow kD109[] = {fill_at(0, 1, 0x01), class_at(1, 0), at(F::display_bits, 2), fill_at(3, 1, 0x70),
                              fill_at(48, 4, 0xFF),  // ETE not known
                              at(F::texts_d108, 52), at(F::no_time, 0)};
constexpr FieldRow kD110[] = {fill_at(0, 1, 0x01), class_at(1, 0), at(F::display_bits, 2), fill_at(3, 1, 0x80),
                              fill_at(48, 4, 0xFF),  // ETE not known
                              at(F::temperature_f32, 52), at(F::time, 56), fill_at(60, 2, 0),  // category
                              at(F::texts_d108, 62)};
// D150 texts are taken at their widths as the receiver pads them.
constexpr FieldRow kD150[] = {
    at(F::ident_d150, 0),
    text_at(F::text_storable, 6, 2, &R::country_code),
    class_at(8, 4),
    at(F::position, 9),
    at(F::altitude_s16, 17),
    text_at(F::text_storable, 19, kCityWidth, &R::city),
    text_at(F::text_storable, 43, 2, &R::state),
    text_at(F::text_storable, 45, kFacilityWidth, &R::facility),
    text_at(F::text_trimmed, 75, kGarminCommentWidth, &R::comment),
    // No time: the download time, as for the other layouts without one (the
    // previous record's date would be a wrong one).
    at(F::no_time, 0),
};
#define TESK_D151_PLACES(TEXT)                                                                              \
    at(F::distance, 58), text_at(TEXT, 62, kFacilityWidth, &R::facility), text_at(TEXT, 92, kCityWidth, &R::city), \
        text_at(TEXT, 116, 2, &R::state), at(F::altitude_s16, 118), text_at(TEXT, 120, 2, &R::country_code)
constexpr FieldRow kD151[] = {TESK_D151_PLACES(F::text_trimmed), class_at(123, 2)};
constexpr FieldRow kD152[] = {TESK_D151_PLACES(F::text_trimmed), fill_at(122, 1, 0), class_at(123, 4)};
constexpr FieldRow kD154[] = {TESK_D151_PLACES(F::text_trimmed), fill_at(122, 1, 0), class_at(123, 4),
                              at(F::symbol_s16, 124)};
// D155 leaves the blank fill where a text is empty.
constexpr FieldRow kD155[] = {TESK_D151_PLACES(F::text_trimmed_if_any), fill_at(122, 1, 0), class_at(123, 4),
                              at(F::symbol_s16, 124), at(F::display_raw, 126)};
#undef TESK_D151_PLACES
constexpr FieldRow kD400[] = {at(F::proximity_distance, 58)};
constexpr FieldRow kD403[] = {at(F::symbol_u8, 58), at(F::display_d103, 59), at(F::proximity_distance, 60)};
// The proximity index first, the D150 fields after it.
constexpr FieldRow kD450[] = {at(F::index_u16, 0), at(F::d150_part, 2), at(F::proximity_distance, 117)};

constexpr FieldRow kD300[] = {at(F::position, 0), at(F::time, 8), at(F::segment_flag, 12)};
constexpr FieldRow kD301[] = {at(F::position, 0),   at(F::time, 8),      at(F::altitude_f32, 12),
                              at(F::depth_f32, 16), at(F::segment_flag, 20)};
constexpr FieldRow kD302[] = {at(F::position, 0),         at(F::time, 8),          at(F::altitude_f32, 12),
                              at(F::depth_f32, 16),       at(F::temperature_f32, 20), at(F::segment_flag, 24)};

// Where a layout's proximity distance is, when it is sent as a proximity
// waypoint. D107 carries one in its waypoint part for an upload, while a
// D107 proximity record received is not taken.
enum class Proximity { none, own_part, in_waypoint_part, in_waypoint_part_upload_only };

struct LayoutRow {
    int type;
    std::span<const FieldRow> common;
    std::span<const FieldRow> own;
    Proximity proximity = Proximity::none;
};

constexpr LayoutRow kLayouts[] = {
    {100, kD100Common, {}},
    {101, kD100Common, kD101, Proximity::in_waypoint_part},
    {102, kD100Common, kD102, Proximity::in_waypoint_part},
    {103, kD100Common, kD103},
    {104, kD100Common, kD104},
    {105, {}, kD105},
    {106, {}, kD106},
    {107, kD100Common, kD107, Proximity::in_waypoint_part_upload_only},
    {108, kD108Common, kD108},
    {109, kD108Common, kD109},
    {110, kD108Common, kD110},
    {150, {}, kD150},
    {151, kD100Common, kD151},
    {152, kD100Common, kD152, Proximity::in_waypoint_part},
    {154, kD100Common, kD154},
    {155, kD100Common, kD155},
    {400, kD100Common, kD400, Proximity::own_part},
    {403, kD100Common, kD403, Proximity::own_part},
    {450, {}, kD450, Proximity::own_part},
};

constexpr LayoutRow kTrackPointLayouts[] = {
    {300, {}, kD300},
    {301, {}, kD301},
    {302, {}, kD302},
};

template <std::size_t N>
const LayoutRow* find_layout(const LayoutRow (&rows)[N], int type) {
    for (const LayoutRow& row : rows)
        if (row.type == type) return &row;
    return nullptr;
}

const LayoutRow& d150_layout() { return *find_layout(kLayouts, 150); }

template <typename Visit>
void walk(const LayoutRow& layout, Visit visit) {
    for (const FieldRow& f : layout.common) visit(f);
    for (const FieldRow& f : layout.own) visit(f);
}

std::size_t layout_size(const LayoutRow& layout, bool with_proximity_part);

// The bytes a field covers from its offset (NUL-terminated texts: none of
// the fixed part).
std::size_t field_bytes(const FieldRow& f) {
    switch (f.field) {
        case F::position: return 8;
        case F::ident_d100:
        case F::ident_d150: return 6;
        case F::comment_d100: return kGarminCommentWidth;
        case F::fill:
        case F::text_trimmed:
        case F::text_trimmed_if_any:
        case F::text_storable: return f.width;
        case F::time:
        case F::distance:
        case F::distance_or_unknown:
        case F::proximity_distance:
        case F::altitude_f32:
        case F::depth_f32:
        case F::temperature_f32: return 4;
        case F::symbol_s16:
        case F::altitude_s16:
        case F::index_u16: return 2;
        case F::symbol_u8:
        case F::display_d103:
        case F::display_raw:
        case F::display_d103_out:
        case F::display_bits:
        case F::color_d107:
        case F::class_u8:
        case F::segment_flag: return 1;
        case F::subclass_13: return 13;
        case F::subclass_user: return sizeof kUserSubclass;
        case F::d150_part: return layout_size(d150_layout(), false);
        case F::no_time:
        case F::name_d105:
        case F::names_d106:
        case F::texts_d108: return 0;
    }
    return 0;
}

// The end of the last fixed field: the smallest data a decoder takes (with
// the proximity part) or the size an encoder writes before its texts.
std::size_t layout_size(const LayoutRow& layout, bool with_proximity_part) {
    std::size_t size = 0;
    walk(layout, [&](const FieldRow& f) {
        if (f.field == F::proximity_distance && !with_proximity_part) return;
        if (const std::size_t bytes = field_bytes(f); bytes > 0 || f.field == F::fill)
            size = std::max(size, static_cast<std::size_t>(f.offset) + bytes);
        else if (f.field == F::name_d105 || f.field == F::names_d106 || f.field == F::texts_d108)
            size = std::max(size, static_cast<std::size_t>(f.offset));
    });
    return size;
}

struct DecodeTarget {
    CurrentRecord& record;
    LayoutResult& result;
    const WaypointDecodeContext& context;
};

void decode_fields(CurrentRecord& current, const LayoutRow& layout, std::size_t base, const PacketView& data,
                   DecodeTarget& target);

void decode_field(CurrentRecord& current, const FieldRow& f, std::size_t base, const PacketView& data,
                  DecodeTarget& target) {
    CurrentRecord& r = target.record;
    LayoutResult& result = target.result;
    const std::size_t o = base + f.offset;
    switch (f.field) {
        case F::ident_d100:
        case F::ident_d150: r.ident = trimmed(data.fixed_text(o, 6)); break;
        case F::position: set_position(r, data, o); break;
        case F::fill:
        case F::distance_or_unknown:
        case F::proximity_distance:
        case F::display_d103_out:
        case F::index_u16: break;
        case F::comment_d100: r.comment = trimmed(data.fixed_text(o, kGarminCommentWidth)); break;
        case F::text_trimmed:
        case F::text_trimmed_if_any: r.*f.text = trimmed(data.fixed_text(o, f.width)); break;
        case F::text_storable: r.*f.text = storable(data.fixed_text(o, f.width)); break;
        case F::no_time: set_time_text(current, r, 0); break;
        case F::time: set_time_text(current, r, data.u32(o)); break;
        case F::distance: r.proximity_distance = data.f32(o); break;
        case F::symbol_u8: r.symbol = data.u8(o); break;
        case F::symbol_s16: r.symbol = data.s16(o); break;
        case F::display_d103: r.display = static_cast<int16_t>(display_from_d103(data.u8(o))); break;
        case F::display_raw: r.display = data.u8(o); break;
        case F::display_bits: r.display = static_cast<int16_t>(display_from_d103((data.u8(o) >> 5) & 3)); break;
        case F::color_d107: r.color = static_cast<uint8_t>(color_from_d107(data.u8(o))); break;
        case F::class_u8: r.waypoint_class = data.u8(o); break;
        case F::subclass_13:
        case F::subclass_user:
            for (std::size_t i = 0; i < r.subclass.size(); ++i) r.subclass[i] = data.u8(o + i);
            break;
        case F::altitude_s16: result.altitude = static_cast<float>(data.s16(o)); break;
        case F::altitude_f32: result.altitude = known_float(data.f32(o)); break;
        case F::depth_f32: result.depth = known_float(data.f32(o)); break;
        case F::temperature_f32: result.temperature = known_float(data.f32(o)); break;
        case F::segment_flag: result.new_segment = data.u8(o) != 0; break;
        case F::name_d105: {
            std::size_t at = o;
            bool terminated = true;
            const std::string name = data.terminated_text(at, kSpwTextWidth, terminated);
            result.unterminated_text = !terminated;
            r.spw_link.clear();
            name_route_point(current, r, name, target.context);
            break;
        }
        case F::names_d106: {
            std::size_t at = o;
            bool name_terminated = true;
            bool link_terminated = true;
            const std::string name = data.terminated_text(at, kSpwTextWidth, name_terminated);
            const std::string link = data.terminated_text(at, kSpwTextWidth, link_terminated);
            result.unterminated_text = !name_terminated || !link_terminated;
            r.spw_link = storable(link);
            name_route_point(current, r, name, target.context);
            break;
        }
        case F::texts_d108: read_d108_texts(r, data, o, result); break;
        case F::d150_part: decode_fields(current, d150_layout(), o, data, target); break;
    }
}

void decode_fields(CurrentRecord& current, const LayoutRow& layout, std::size_t base, const PacketView& data,
                   DecodeTarget& target) {
    walk(layout, [&](const FieldRow& f) { decode_field(current, f, base, data, target); });
}

// What an encoder puts out besides the record's own fields.
struct EncodeValues {
    bool proximity = false;
    std::optional<float> altitude;
    std::optional<uint32_t> garmin_time;
    uint16_t proximity_index = 0;
    bool new_segment = false;
    bool d155_texts = false;
};

std::size_t encode_fields(const LayoutRow& layout, std::size_t base, const CurrentRecord& r, const EncodeValues& v,
                          SendData& data);

void put_position(SendData& data, std::size_t at, const CurrentRecord& r) {
    put_le32(&data[at], static_cast<uint32_t>(degrees_to_semicircles(r.latitude)));
    put_le32(&data[at + 4], static_cast<uint32_t>(degrees_to_semicircles(r.longitude)));
}

// Writes one field; returns the end of the texts it wrote, 0 for a fixed field.
std::size_t encode_field(const FieldRow& f, std::size_t base, const CurrentRecord& r, const EncodeValues& v,
                         SendData& data) {
    const std::size_t o = base + f.offset;
    switch (f.field) {
        case F::ident_d100:
            // A D105/D106 route point sends the start of its receiver name.
            if ((r.format_number == 105 || r.format_number == 106) && r.spw_flag) {
                std::memset(&data[o], 0, 6);
                std::memcpy(&data[o], r.spw_ident.data(), std::min<std::size_t>(6, r.spw_ident.size()));
            } else {
                std::memset(&data[o], ' ', 6);
                std::memcpy(&data[o], r.ident.data(), std::min<std::size_t>(6, r.ident.size()));
            }
            break;
        case F::ident_d150: put_fixed_text(&data[o], 6, blank_padded_ident(r.ident)); break;
        case F::position: put_position(data, o, r); break;
        case F::fill: std::memset(&data[o], f.value, f.width); break;
        case F::comment_d100:
            if (!r.comment.empty()) put_fixed_text(&data[o], kGarminCommentWidth, r.comment);
            break;
        case F::text_trimmed:
        case F::text_storable: put_fixed_text(&data[o], f.width, r.*f.text); break;
        case F::text_trimmed_if_any:
            if (!(r.*f.text).empty()) put_fixed_text(&data[o], f.width, r.*f.text);
            break;
        case F::no_time:
        case F::proximity_distance: break;  // the proximity part goes out with encode_proximity_part
        case F::time: put_le32(&data[o], v.garmin_time.value_or(kGarminUnknownTime)); break;
        case F::distance: put_le_f32(&data[o], v.proximity ? r.proximity_distance : 0.0f); break;
        case F::distance_or_unknown: put_le_f32(&data[o], v.proximity ? r.proximity_distance : kGarminUnknownFloat); break;
        case F::symbol_u8: data[o] = static_cast<uint8_t>(r.symbol); break;
        case F::symbol_s16: put_le16(&data[o], static_cast<uint16_t>(r.symbol)); break;
        case F::display_d103:
        case F::display_d103_out: data[o] = static_cast<uint8_t>(display_to_d103(r.display)); break;
        case F::display_raw: data[o] = static_cast<uint8_t>(r.display); break;
        case F::display_bits: data[o] = static_cast<uint8_t>(0x1F | ((display_to_d103(r.display) & 3) << 5)); break;
        case F::color_d107:
            if (const int color = color_to_d107(r.color); color >= 0) data[o] = static_cast<uint8_t>(color);
            break;
        case F::class_u8: data[o] = class_or(r.waypoint_class, f.value); break;
        case F::subclass_13: std::memcpy(&data[o], r.subclass.data(), r.subclass.size()); break;
        case F::subclass_user: std::memcpy(&data[o], kUserSubclass, sizeof kUserSubclass); break;
        case F::altitude_s16: put_le16(&data[o], altitude_s16(v.altitude)); break;
        case F::altitude_f32: put_le_f32(&data[o], v.altitude.value_or(kGarminUnknownFloat)); break;
        case F::depth_f32:
        case F::temperature_f32: put_le_f32(&data[o], kGarminUnknownFloat); break;
        case F::index_u16: put_le16(&data[o], v.proximity_index); break;
        case F::segment_flag: data[o] = v.new_segment ? 1 : 0; break;
        case F::name_d105: return put_terminated(data, o, route_point_name(r), kSendIdentMax);
        case F::names_d106: {
            const std::size_t after = put_terminated(data, o, d106_text(route_point_name(r)), kSendIdentMax);
            return put_terminated(data, after, d106_text(r.spw_link), kSendIdentMax);
        }
        case F::texts_d108: return write_d108_texts(r, data, o);
        case F::d150_part: encode_fields(d150_layout(), o, r, v, data); break;
    }
    return 0;
}

// Writes every field; returns the size of the data: the end of the fixed
// fields, or of the texts after them.
std::size_t encode_fields(const LayoutRow& layout, std::size_t base, const CurrentRecord& r, const EncodeValues& v,
                          SendData& data) {
    std::size_t end = base + layout_size(layout, false);
    walk(layout, [&](const FieldRow& f) { end = std::max(end, encode_field(f, base, r, v, data)); });
    return end;
}

const FieldRow* proximity_field(const LayoutRow& layout) {
    for (const FieldRow& f : layout.own)
        if (f.field == F::proximity_distance) return &f;
    return nullptr;
}

}  // namespace

std::size_t waypoint_layout_size(int type) {
    const LayoutRow* layout = find_layout(kLayouts, type);
    return layout ? layout_size(*layout, true) : 0;
}

bool is_waypoint_layout(int type) { return waypoint_layout_size(type) != 0; }

std::size_t waypoint_ident_width(int type) {
    constexpr std::size_t kStoredIdentWidth = 15;
    const LayoutRow* layout = find_layout(kLayouts, type);
    if (!layout) return kStoredIdentWidth;
    for (const auto& fields : {layout->common, layout->own})
        for (const FieldRow& f : fields)
            if (f.field == F::ident_d100 || f.field == F::ident_d150) return 6;
    return kStoredIdentWidth;
}

std::vector<int> waypoint_layout_types() {
    std::vector<int> types;
    for (const LayoutRow& row : kLayouts) types.push_back(row.type);
    return types;
}

std::vector<int> track_point_layout_types() {
    std::vector<int> types;
    for (const LayoutRow& row : kTrackPointLayouts) types.push_back(row.type);
    return types;
}

LayoutResult decode_waypoint_layout(CurrentRecord& current, int type, const PacketView& data,
                                    const WaypointDecodeContext& context,
                                    CurrentRecord& record) {
    const LayoutRow* layout = find_layout(kLayouts, type);
    if (!layout) return unknown_layout();
    const std::size_t needed = layout_size(*layout, true);
    if (data.size() < needed) return short_record(needed);
    LayoutResult result;
    DecodeTarget target{record, result, context};
    decode_fields(current, *layout, 0, data, target);
    return result;
}

LayoutResult decode_proximity_distance(int type, const PacketView& data, CurrentRecord& record) {
    const LayoutRow* layout = find_layout(kLayouts, type);
    if (!layout) return unknown_layout();
    switch (layout->proximity) {
        case Proximity::in_waypoint_part: return {};
        case Proximity::none:
        case Proximity::in_waypoint_part_upload_only: return unknown_layout();
        case Proximity::own_part: break;
    }
    const std::size_t offset = proximity_field(*layout)->offset;
    if (!data.has(offset, 4)) return short_record(offset + 4);
    record.proximity_distance = data.f32(offset);
    return {};
}

LayoutResult decode_track_point_layout(CurrentRecord& current, int type, const PacketView& data, bool& new_segment,
                                       CurrentRecord& record) {
    const LayoutRow* layout = find_layout(kTrackPointLayouts, type);
    if (!layout) return unknown_layout();
    const std::size_t needed = layout_size(*layout, true);
    if (data.size() < needed) return short_record(needed);
    LayoutResult result;
    const WaypointDecodeContext no_context;
    DecodeTarget target{record, result, no_context};
    decode_fields(current, *layout, 0, data, target);
    new_segment = result.new_segment;
    return result;
}

std::size_t encode_waypoint_layout(int type, const CurrentRecord& r, const WaypointEncodeOptions& options,
                                   SendData& data) {
    const LayoutRow* layout = find_layout(kLayouts, type);
    if (!layout) return 0;
    EncodeValues values;
    values.proximity = options.proximity;
    values.altitude = options.altitude;
    values.garmin_time = options.garmin_time;
    values.proximity_index = options.proximity_index;
    return encode_fields(*layout, 0, r, values, data);
}

std::size_t encode_proximity_part(int type, float distance, std::size_t size, SendData& data) {
    const LayoutRow* layout = find_layout(kLayouts, type);
    if (!layout) return 0;
    switch (layout->proximity) {
        case Proximity::in_waypoint_part:
        case Proximity::in_waypoint_part_upload_only: return size;
        case Proximity::none: return 0;
        case Proximity::own_part: break;
    }
    const std::size_t offset = proximity_field(*layout)->offset;
    put_le_f32(&data[offset], distance);
    return offset + 4;
}

std::size_t encode_track_point_layout(int type, const CurrentRecord& r, uint32_t garmin_time, bool new_segment,
                                      std::optional<float> altitude, SendData& data) {
    const LayoutRow* layout = find_layout(kTrackPointLayouts, type);
    if (!layout) layout = find_layout(kTrackPointLayouts, 300);
    EncodeValues values;
    values.garmin_time = garmin_time;
    values.new_segment = new_segment;
    values.altitude = altitude;
    return encode_fields(*layout, 0, r, values, data);
}

}  // namespace tesk
