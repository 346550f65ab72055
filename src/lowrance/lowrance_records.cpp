/*
 * Turns the data of answers into records by reading fields at fixed offsets. Each decode function
 * checks the size before it writes, so a refused answer leaves the output untouched; longer data
 * is accepted and the excess ignored. Routes and delta blocks also hold a list, whose announced
 * count is cut to the entries really present. The functions keep no state between calls.
 */
#include "lowrance/lowrance_records.h"

#include <algorithm>
#include <cstring>

namespace tesk {

namespace {

// Product numbers 0 to 19; the gaps are models the receivers never named.
constexpr const char* kLowrModelTable[20] = {
    "Unknown",       "GlobalMap Sport", "AirMap",        "AccuMap",      "GlobalNav 310",
    "Eagle View",    "Eagle Explorer",  "GlobalNav 200", "Expedition II", "GlobalNav 212",
    "GlobalMap 12",  "Unknown",         "AccuMap 12",    "Unknown",      "GlobalMap 100",
    "Unknown",       "Unknown",         "Unknown",       "Unknown",      "Unknown",
};

constexpr std::size_t kNameSize = 13;

// A name field: up to 13 bytes, ending at the first NUL.
std::string name_field(const uint8_t* p) {
    // The search is bounded because a name may fill its field with no NUL; it would otherwise run
    // on into the bytes that follow, such as a waypoint's time.
    const void* nul = std::memchr(p, 0, kNameSize);
    const std::size_t length = nul ? static_cast<const uint8_t*>(nul) - p : kNameSize;
    return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

const char* lowr_model_name(int product_number) {
    // Negative numbers are refused before the table is indexed; -1 and 20 both give "Unknown".
    if (product_number < 0 || product_number >= static_cast<int>(std::size(kLowrModelTable))) return "Unknown";
    return kLowrModelTable[product_number];
}

bool decode_lowr_id(std::span<const uint8_t> data, LowrIDRecord& out) {
    // The last field, run_time, takes bytes 22 to 25, so all 26 are needed.
    if (data.size() < kLowrIDRecordSize) return false;
    const uint8_t* p = data.data();
    out.product_number = get_le_i16(p + 1);
    out.protocol_version = get_le_i16(p + 3);
    out.screen_type = get_le_i16(p + 5);
    out.screen_width = get_le_i16(p + 7);
    out.screen_height = get_le_i16(p + 9);
    out.waypoint_count = get_le_i16(p + 11);
    out.icon_count = get_le_i16(p + 13);
    out.route_count = get_le_i16(p + 15);
    out.waypoints_per_route = get_le_i16(p + 17);
    // From here three fields are single unsigned bytes, which is why the offsets go up by one.
    out.plot_trail_count = p[19];
    out.icon_symbol_count = p[20];
    out.screen_rotate_angle = p[21];
    out.run_time = get_le_i32(p + 22);
    return true;
}

bool decode_lowr_waypoint(std::span<const uint8_t> data, LowrWaypoint& out) {
    if (data.size() < kLowrWaypointSize) return false;
    const uint8_t* p = data.data();
    out.slot = get_le16(p + 1);
    // The remaining fields are filled in even for a slot that is not present, so callers must look
    // at this flag first.
    out.present = p[3] != 0;
    out.icon = p[4];
    out.northing = get_le_i32(p + 5);
    out.easting = get_le_i32(p + 9);
    out.name = name_field(p + 13);
    // The name field takes bytes 13 to 25 whatever the length of the name, so the time is at a
    // fixed place.
    out.time = get_le32(p + 26);
    return true;
}

bool decode_lowr_route(std::span<const uint8_t> data, LowrRoute& out) {
    if (data.size() < kLowrRouteHeadSize) return false;
    const uint8_t* p = data.data();
    out.slot = get_le16(p + 1);
    out.point_count = p[3];
    out.name = name_field(p + 4);
    // A count of 5 in 23 bytes of data gives (23 - 17) / 2 = 3 points. point_count keeps the 5, so
    // a caller can tell that the list was cut short.
    const std::size_t held = std::min<std::size_t>(out.point_count, (data.size() - kLowrRouteHeadSize) / 2);
    // The record may be reused; without this, points of an earlier route would stay in front.
    out.points.clear();
    for (std::size_t i = 0; i < held; ++i) out.points.push_back(get_le16(p + kLowrRouteHeadSize + 2 * i));
    return true;
}

bool decode_lowr_icon(std::span<const uint8_t> data, LowrIcon& out) {
    if (data.size() < kLowrIconSize) return false;
    const uint8_t* p = data.data();
    out.slot = get_le16(p + 1);
    out.northing = get_le_i32(p + 3);
    out.easting = get_le_i32(p + 7);
    out.symbol = p[11];
    return true;
}

bool decode_lowr_icon_count(std::span<const uint8_t> data, int& count) {
    // The count sits in bytes 1 and 2, after the unused first byte.
    if (data.size() < 3) return false;
    count = get_le16(data.data() + 1);
    return true;
}

bool decode_lowr_trail_pointer(std::span<const uint8_t> data, LowrTrailPointer& out) {
    // The fields start at offset 2 here, not 1: the address takes bytes 2 to 5 and the size 6 and
    // 7.
    if (data.size() < 8) return false;
    out.address = get_le32(data.data() + 2);
    out.size = get_le16(data.data() + 6);
    return true;
}

bool decode_lowr_trail_header(std::span<const uint8_t> data, LowrTrailHeader& out) {
    if (data.size() < 12) return false;
    out.origin_northing = get_le_i32(data.data() + 2);
    out.origin_easting = get_le_i32(data.data() + 6);
    out.delta_count = get_le16(data.data() + 10);
    return true;
}

bool decode_lowr_delta_block(std::span<const uint8_t> data, LowrDeltaBlock& out) {
    if (data.size() < 4) return false;
    out.announced = get_le16(data.data() + 2);
    // The size check above keeps the subtraction from wrapping. With 40 announced in 100 bytes,
    // (100 - 4) / 4 = 24 deltas are read.
    const std::size_t held = std::min<std::size_t>(out.announced, (data.size() - 4) / 4);
    out.deltas.clear();
    for (std::size_t i = 0; i < held; ++i) {
        // Four bytes of head, then four per delta: delta 0 is at offset 4, delta 1 at 8.
        const uint8_t* d = data.data() + 4 + 4 * i;
        out.deltas.push_back({get_le_i16(d), get_le_i16(d + 2)});
    }
    return true;
}

bool decode_lowr_trail_buffer_head(std::span<const uint8_t> bytes, LowrTrailBufferHead& out) {
    if (bytes.size() < kLowrTrailBufferHeadSize) return false;
    const uint8_t* p = bytes.data();
    // The cast brings back the sign: FF FF FF FF becomes -1.
    out.origin_northing = static_cast<int32_t>(get_be32(p));
    out.origin_easting = static_cast<int32_t>(get_be32(p + 4));
    out.start = static_cast<int32_t>(get_be32(p + 8));
    out.end = static_cast<int32_t>(get_be32(p + 12));
    return true;
}

// Takes no size, so the caller must make sure that four bytes are there. FF FE 00 03 gives
// northing -2 and easting 3.
LowrDelta lowr_memory_delta(const uint8_t* bytes) { return {get_be_i16(bytes), get_be_i16(bytes + 2)}; }

}  // namespace tesk
