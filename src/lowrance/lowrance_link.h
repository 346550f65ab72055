// The Lowrance/Eagle link: one command frame out, one answer frame back. The
// link frames and traces commands and waits for the answer (skipping the
// line's echo and frames that answer something else, re-sending on silence);
// it hands the answer up whole (lowr_exchange passes it on to the transfer
// that asked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lowrance/lowrance_frame.h"

namespace tesk {

struct LowrFrame {
    uint16_t code = 0;
    std::vector<uint8_t> data;
};

struct LowrLinkState {
    LowrFrame last_frame;  // re-sent on silence; a frame with its code is its echo
    // The wait period is 3 / resend_divisor seconds and at most that many
    // periods are waited: 3 for the login (one 1-second wait), 1 after it
    // (3-second waits, two re-sends).
    int resend_divisor = 1;
    LowrFrameParser parser;  // the bytes from the unit, cut into frames
};

extern LowrLinkState lowr_link;

// Frames, writes and traces one command; no data sends the header alone.
void send_lowr_frame(uint16_t command, std::span<const uint8_t> data, std::string_view trace_name);

// How a wait for an answer ended.
enum class LowrReceive {
    answer,  // the answer to the last command arrived
    silent,  // nothing answered through every re-send
    lost,    // the device vanished
};

struct LowrAnswer {
    uint16_t code = 0;  // with the answer bit
    std::vector<uint8_t> data;
};

// Waits for the answer to the last command, re-sending it on silence, and
// fills `answer` when it comes. Silence and a lost device set
// link_state.receiver_silent; what they end is the caller's to decide.
LowrReceive receive_lowr_answer(LowrAnswer& answer);

// A dump of bytes in the trace, 16 to a line, each with its character.
void trace_lowr_bytes(const uint8_t* bytes, std::size_t count);

// Back to the state of a run that has sent nothing (tests).
void reset_lowr_link();

}  // namespace tesk
