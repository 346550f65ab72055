// The records a Lowrance/Eagle receiver answers with, decoded from the data of
// an answer frame. Every answer starts with one byte the host does not use; the
// offsets of each layout count from the start of the answer's data. Numbers are
// little-endian, except in the receiver-memory image of a plot trail, which is
// big-endian. A decoder never reads past the data it is given: an answer too
// short for its record is refused (false) or, for the lists, read for what it
// holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace tesk {

// The identification answer (26 data bytes), kept for the whole run.
struct LowrIDRecord {
    int16_t product_number = 0;
    int16_t protocol_version = 0;  // 0: plot trails live in receiver memory
    int16_t screen_type = 0;
    int16_t screen_width = 0;
    int16_t screen_height = 0;
    int16_t waypoint_count = 0;
    int16_t icon_count = 0;  // 0 or less: the unit has no icons
    int16_t route_count = 0;
    int16_t waypoints_per_route = 0;
    uint8_t plot_trail_count = 0;
    uint8_t icon_symbol_count = 0;
    uint8_t screen_rotate_angle = 0;  // 90: the screen picture is turned
    int32_t run_time = 0;
};
inline constexpr std::size_t kLowrIDRecordSize = 26;
// The most points a route record of the protocol carries.
inline constexpr int kLowrMaxRoutePoints = 200;

// The model name of a product number; "Unknown" outside the table.
const char* lowr_model_name(int product_number);

struct LowrWaypoint {
    int slot = 0;             // 0-based
    bool present = false;     // status byte not 0
    int icon = 0;             // receiver symbol
    int32_t northing = 0;
    int32_t easting = 0;
    std::string name;         // up to 13 bytes, ends at a NUL
    uint32_t time = 0;        // seconds since 1992-01-01 00:00:00
};
inline constexpr std::size_t kLowrWaypointSize = 30;

struct LowrRoute {
    int slot = 0;
    int point_count = 0;         // as announced
    std::string name;
    std::vector<int> points;     // waypoint slots held in the answer, in route order
};
inline constexpr std::size_t kLowrRouteHeadSize = 17;

struct LowrIcon {
    int slot = 0;
    int32_t northing = 0;
    int32_t easting = 0;
    int symbol = 0;
};
inline constexpr std::size_t kLowrIconSize = 12;

struct LowrTrailPointer {
    uint32_t address = 0;  // receiver address of the trail buffer
    uint16_t size = 0;     // bytes in the trail buffer
};

// The first 16 bytes of a trail buffer in receiver memory (big-endian).
struct LowrTrailBufferHead {
    int32_t origin_northing = 0;
    int32_t origin_easting = 0;
    int32_t start = 0;  // receiver address of the first delta
    int32_t end = 0;    // receiver address just past the last delta
};
inline constexpr std::size_t kLowrTrailBufferHeadSize = 16;

struct LowrTrailHeader {
    int32_t origin_northing = 0;
    int32_t origin_easting = 0;
    uint16_t delta_count = 0;
};

struct LowrDelta {
    int16_t northing = 0;
    int16_t easting = 0;
};

struct LowrDeltaBlock {
    int announced = 0;               // the block's own count
    std::vector<LowrDelta> deltas;   // the deltas its data holds, at most the count
};
inline constexpr int kLowrDeltasPerBlock = 40;

bool decode_lowr_id(std::span<const uint8_t> data, LowrIDRecord& out);
bool decode_lowr_waypoint(std::span<const uint8_t> data, LowrWaypoint& out);
bool decode_lowr_route(std::span<const uint8_t> data, LowrRoute& out);
bool decode_lowr_icon(std::span<const uint8_t> data, LowrIcon& out);
bool decode_lowr_icon_count(std::span<const uint8_t> data, int& count);
bool decode_lowr_trail_pointer(std::span<const uint8_t> data, LowrTrailPointer& out);
bool decode_lowr_trail_header(std::span<const uint8_t> data, LowrTrailHeader& out);
bool decode_lowr_delta_block(std::span<const uint8_t> data, LowrDeltaBlock& out);
// bytes: receiver memory from the start of a trail buffer (at least 16 bytes).
bool decode_lowr_trail_buffer_head(std::span<const uint8_t> bytes, LowrTrailBufferHead& out);
// A delta of receiver memory: two big-endian signed 16-bit changes.
LowrDelta lowr_memory_delta(const uint8_t* bytes);

}  // namespace tesk
