// A byte pipe to a receiver, as the link layers see it: write, wait for input
// until a deadline, read what is there. The termios port is the real one;
// tests give the link layers a port in memory instead (see set_active_port).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk {

enum class InputState {
    ready,    // at least one byte can be read now
    timeout,  // the deadline passed with nothing to read
    lost,     // the device is gone (end of file, EIO, hang-up); nothing will come
};

class Port {
public:
    virtual ~Port() = default;
    // Writes every byte (waiting while the line is busy); false when the
    // device refused them. The link layers go on either way: a receiver that
    // got nothing stays silent and the wait for its answer ends the run.
    virtual bool write(const uint8_t* bytes, std::size_t count) = 0;
    // Waits until input is waiting or the link clock reaches deadline_ms;
    // a deadline that has passed only looks.
    virtual InputState wait_input(int64_t deadline_ms) = 0;
    // Reads at most capacity bytes that are waiting, without blocking.
    // Returns the count (0 when nothing is waiting), or -1 when the device is
    // lost.
    virtual long read_waiting(uint8_t* into, std::size_t capacity) = 0;
    // Waits until everything written has gone out on the line.
    virtual void drain() = 0;
};

}  // namespace tesk
