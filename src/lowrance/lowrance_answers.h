// What the Lowrance/Eagle transfers keep between a command and its answer, and
// the answer handlers dispatch_lowr_answer calls. A handler never reads past the data it
// is given; an answer too short for its record is reported and not used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lowrance/lowrance_records.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

struct LowrState {
    LowrIDRecord id;              // the receiver's identification, kept for the run
    bool id_received = false;

    int active_count = 0;         // non-empty waypoint answers, route points included
    bool waypoint_present = false;  // the last waypoint answer held a waypoint

    std::vector<uint8_t> memory;  // the latest memory answer, after its leading byte
    bool memory_received = false;
    LowrTrailPointer trail_pointer;
    bool trail_pointer_received = false;
    int icon_count = 0;
    bool icon_count_received = false;
    LowrTrailHeader trail_header;
    bool trail_header_received = false;

    int32_t running_northing = 0;  // the trail point being decoded
    int32_t running_easting = 0;
    long plot_points = 0;
    long bytes_read = 0;           // memory bytes read in the current download
    bool transfer_aborted = false; // an operator abort during a memory read; never cleared
};

extern LowrState lowr_state;

void lowr_id_answer(std::span<const uint8_t> data);
void lowr_memory_answer(std::span<const uint8_t> data);
void lowr_display_answer(std::span<const uint8_t> data);
void lowr_waypoint_answer(CurrentRecord& current, std::span<const uint8_t> data);
void lowr_route_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data);
void lowr_trail_pointer_answer(std::span<const uint8_t> data);
void lowr_icon_count_answer(std::span<const uint8_t> data);
void lowr_icon_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data);
void lowr_trail_header_answer(std::span<const uint8_t> data);
void lowr_delta_block_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data);

// The message for an answer shorter than its record.
void report_short_lowr_answer(uint16_t command, std::size_t held, std::size_t needed);

void reset_lowr_state();

}  // namespace tesk
