// The Lowrance/Eagle link: one command frame out, one answer frame back. The
// link frames and traces commands, waits for the answer (skipping the line's
// echo and frames that answer something else, re-sending on silence) and hands
// each answer to LowrParse, which passes it to the transfer that asked.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lowrance/lowr_frame.h"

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
void SendLowrFrame(uint16_t command, std::span<const uint8_t> data, std::string_view trace_name);
// Waits for the answer to the last command and hands it to LowrParse. Silence
// (or a lost device) sets receiver_silent; with fatal it ends the run with
// exit code 5, without it returns.
void ReceiveLowrFrame(bool fatal);
// Both: the exchange every command of the host makes.
void lowr_exchange(uint16_t command, std::span<const uint8_t> data, std::string_view trace_name, bool fatal = true);

// Dispatches an answer by its code (answer bit cleared).
void LowrParse(uint16_t code, std::span<const uint8_t> data);

// A dump of bytes in the trace, 16 to a line, each with its character.
void TraceLowrBytes(const uint8_t* bytes, std::size_t count);

// Back to the state of a run that has sent nothing (tests).
void reset_lowr_link();

}  // namespace tesk
