/*
 * Ties the link to the answer handlers: a command is sent, its answer awaited, and the handler
 * picked by the answer's code. Handlers may start exchanges of their own, as the route handler
 * does for its waypoints, so these calls nest.
 */
#include "lowrance/lowrance_exchange.h"

#include <cstdio>

#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_link.h"
#include "serial/link_state.h"

namespace tesk {

void take_lowr_answer(CurrentRecord& current, Stores& stores, bool fatal) {
    // Local to the call, so a nested exchange receives into its own object while the outer answer
    // is still in use.
    LowrAnswer answer;
    switch (receive_lowr_answer(answer)) {
        case LowrReceive::answer: dispatch_lowr_answer(current, stores, answer.code, answer.data); return;
        // When silence is not fatal no handler runs, so the caller must look at the state a
        // handler would have set.
        case LowrReceive::silent:
            if (fatal) end_run_receiver_silent();
            return;
        // A vanished device answers nothing, at any speed.
        case LowrReceive::lost: end_run_receiver_silent();
    }
}

void lowr_exchange(CurrentRecord& current, Stores& stores, uint16_t command, std::span<const uint8_t> data,
                   std::string_view trace_name, bool fatal) {
    send_lowr_frame(command, data, trace_name);
    take_lowr_answer(current, stores, fatal);
}

void dispatch_lowr_answer(CurrentRecord& current, Stores& stores, uint16_t code, std::span<const uint8_t> data) {
    // Only a warning: the answer is still dispatched by its remaining bits.
    if (!(code & kLowrAnswerBit))
        std::fprintf(stderr, "Warning: Header command:%04x is not a response command\n", code);
    // With the answer bit cleared, the cases can use the same constants as the requests.
    const uint16_t command = static_cast<uint16_t>(code & ~kLowrAnswerBit);
    switch (command) {
        case kGetLowrMem: lowr_memory_answer(data); break;
        case kGetLowrDispParams: lowr_display_answer(data); break;
        case kGetLowrWPT: lowr_waypoint_answer(current, data); break;
        case kGetLowrRoute: lowr_route_answer(current, stores, data); break;
        case kGetPlotTrailPointer: lowr_trail_pointer_answer(data); break;
        case kGetNumOfIcons: lowr_icon_count_answer(data); break;
        case kGetLowrIcons: lowr_icon_answer(current, stores, data); break;
        case kGetLowrID: lowr_id_answer(data); break;
        case kGetLowrTrack: lowr_trail_header_answer(data); break;
        case kGetLowrTrackDeltas: lowr_delta_block_answer(current, stores, data); break;
        case 0x010A:
        case 0x030D: std::fprintf(stderr, "LowrParse of %04x not written yet\n", command); break;
        default: break;
    }
}

}  // namespace tesk
