// The operator's keyboard during transfers: a poll that never waits.
#pragma once

#include <cstdint>

namespace tesk {

// When standard input is a terminal: the first call switches it to
// non-canonical input without echo (kept so until restore_console) and drops
// what was typed before; each call returns the next key typed, or 0 when none
// is waiting. When standard input is not a terminal no key is ever pressed.
int poll_key();

// Waits until a key is typed or the link clock reaches deadline_ms, without
// spinning; returns the key, or 0 at the deadline (at once when the deadline
// has passed). Without a terminal it only waits.
int wait_for_key(int64_t deadline_ms);

// The operator's keys during a transfer, in either letter case: X ends the
// run, Y stops the step in progress (an upload stops on X as well).
enum class OperatorKey { none, exit, abort };
OperatorKey operator_key(int key);
// poll_key, as an operator's key.
OperatorKey poll_operator_key();

// Prepares the terminal as poll_key does, without reading a key.
void prepare_console();

// Sets the keyboard state back to that of a run that polled nothing yet
// (restoring the terminal first when it was prepared).
void reset_keyboard();

}  // namespace tesk
