// Reading waypoints, routes, icons and plot trails out of a Lowrance/Eagle
// receiver into the stores. The receiver has been identified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "store/session.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

// Waypoint slots first to last (1-based, inclusive); last beyond the unit's
// slots, or not given (0 or less), means up to its last slot.
void lowr_download_waypoints(Session& session, long first, long last);
void lowr_download_routes(CurrentRecord& current, Stores& stores);
void lowr_download_icons(CurrentRecord& current, Stores& stores);
// Plot trail 1 or 2, from receiver memory (protocol version 0) or block by
// block (any other version).
void lowr_download_trail(CurrentRecord& current, Stores& stores, int trail);

// Reads receiver memory from first up to (not including) end in chunks of 160
// bytes, handing each chunk to handler (with the record and stores). False when the operator aborted it.
using LowrChunkHandler = void (*)(CurrentRecord& current, Stores& stores, std::span<const uint8_t> chunk);
bool read_lowr_memory(CurrentRecord& current, Stores& stores, int64_t first, int64_t end, const char* name,
                      LowrChunkHandler handler);

}  // namespace tesk
