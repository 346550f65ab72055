// Pseudo-terminal plumbing shared by the receiver simulators: a simulator
// creates a pty, prints the path of its device side on the first line of its
// standard output (the host under test opens that path as its serial port),
// then reads the host's bytes with a deadline and answers, optionally paced
// at a baud rate as on a real line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// Milliseconds on the monotonic clock.
int64_t now_ms();
void sleep_ms(int64_t ms);

struct Pty {
    int master = -1;     // the simulator's side
    int holder = -1;     // the device side, held open so the line never hangs up between host opens
    std::string device;  // path the host opens
    long baud = 0;       // 0: bytes go out at once; else paced at 10 bits per byte
    int64_t line_free_us = 0;  // pacing: when the line is free for the next byte
};

// Creates the pty. With raw set the device side is made fully raw first;
// without it, it stays as the system made it (canonical, echo, output
// processing), which is what a host that forgets to set its port raw gets.
// Returns false (and prints why on the error stream) on failure.
bool open_pty(Pty& pty, bool raw);

// Prints the device path and a newline on the standard output and flushes it:
// the first (and only) line a simulator writes there.
void announce(const Pty& pty);

// Reads what the host sent, waiting until deadline_ms (monotonic) for the
// first byte. Returns the count, 0 at the deadline, -1 when stop_requested()
// became true or the pty failed.
long read_until(Pty& pty, uint8_t* into, std::size_t capacity, int64_t deadline_ms);

// Writes bytes to the host; with a baud rate, one at a time at the line's
// pace. False when the pty failed.
bool write_bytes(Pty& pty, const uint8_t* bytes, std::size_t count);

// With a baud rate: waits as long as count bytes take on the line (bytes the
// host sent are not all there before then).
void pace_input(Pty& pty, std::size_t count);

// The speed the host set its port to (baud), 0 when it is none of the
// usual ones.
long host_speed(const Pty& pty);

// SIGTERM, SIGINT and SIGHUP make stop_requested() true, so the simulator
// ends its loop and saves what it has; the test runner stops simulators so.
void install_stop_handlers();
bool stop_requested();

}  // namespace sim
