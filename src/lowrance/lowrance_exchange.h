// The exchanges of the Lowrance/Eagle transfers: a command out, its answer
// handed to the handler of the transfer that asked, and what ends the run
// when no answer comes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tesk {

struct CurrentRecord;
struct Stores;

// Waits for the answer to the command just sent and hands it to its handler.
// A vanished device ends the run (exit code 5); so does silence when fatal,
// while without fatal silence only sets link_state.receiver_silent.
void take_lowr_answer(CurrentRecord& current, Stores& stores, bool fatal);

// Sends a command and takes its answer: the exchange every command of the
// host makes.
void lowr_exchange(CurrentRecord& current, Stores& stores, uint16_t command, std::span<const uint8_t> data,
                   std::string_view trace_name, bool fatal = true);

// Hands an answer to its handler by its code (answer bit cleared).
void dispatch_lowr_answer(CurrentRecord& current, Stores& stores, uint16_t code, std::span<const uint8_t> data);

}  // namespace tesk
