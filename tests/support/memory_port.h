// A link layer driven from memory: a port whose input the test supplies
// (up front, or in answer to each write, as a receiver would), and a clock
// that jumps to the deadline when the link layer waits for input that will
// not come, so time-outs pass at once. Also a terminate hook that unwinds
// back into the test, with the exit code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "base/messages.h"
#include "serial/clock.h"
#include "serial/port.h"
#include "serial/serial_port.h"

namespace tesk {

class ManualClock final : public Clock {
public:
    int64_t now = 1'000'000;
    int64_t now_ms() override { return now; }
    void sleep_until_ms(int64_t when_ms) override {
        if (when_ms > now) now = when_ms;
    }
};

class MemoryPort final : public Port {
public:
    explicit MemoryPort(ManualClock& clock) : clock_(clock) {}

    std::vector<uint8_t> written;         // every byte the link layer wrote, in order
    std::vector<std::vector<uint8_t>> writes;  // the same, one entry per write call
    std::deque<uint8_t> incoming;         // bytes the link layer reads next
    bool lost = false;                    // once incoming is empty, the device is gone
    // Called after every write with the bytes written: a scripted receiver
    // answers here with give().
    std::function<void(MemoryPort&, const std::vector<uint8_t>&)> on_write;
    int64_t waited_ms = 0;                // time the link layer spent waiting in vain

    void give(const std::vector<uint8_t>& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    bool write(const uint8_t* bytes, std::size_t count) override {
        std::vector<uint8_t> chunk(bytes, bytes + count);
        written.insert(written.end(), chunk.begin(), chunk.end());
        writes.push_back(chunk);
        if (on_write) on_write(*this, chunk);
        return true;
    }
    InputState wait_input(int64_t deadline_ms) override {
        if (!incoming.empty()) return InputState::ready;
        if (lost) return InputState::lost;
        if (deadline_ms > clock_.now) {
            waited_ms += deadline_ms - clock_.now;
            clock_.now = deadline_ms;
        }
        return InputState::timeout;
    }
    long read_waiting(uint8_t* into, std::size_t capacity) override {
        if (incoming.empty()) return lost ? -1 : 0;
        std::size_t n = 0;
        while (n < capacity && !incoming.empty()) {
            into[n++] = incoming.front();
            incoming.pop_front();
        }
        return static_cast<long>(n);
    }
    void drain() override {}

private:
    ManualClock& clock_;
};

// What a terminate() inside the code under test throws instead of ending
// the process.
struct RunEnded {
    int code;
};

[[noreturn]] inline void unwind_run_end(int code) { throw RunEnded{code}; }

// Runs f; the exit code when it ended the run, -1 when it returned.
template <class F>
int exit_code_of(F&& f) {
    try {
        f();
    } catch (const RunEnded& end) {
        return end.code;
    }
    return -1;
}

// Installs a memory port and a manual clock as the link's port and clock,
// and the unwinding terminate hook, for the lifetime of the object.
// reset_run_state() undoes all three: call install() again after it.
struct MemoryLink {
    ManualClock clock;
    MemoryPort port{clock};
    MemoryLink() { install(); }
    void install() {
        set_link_clock(&clock);
        set_active_port(&port);
        set_terminate_hook(unwind_run_end);
    }
    ~MemoryLink() {
        set_terminate_hook(nullptr);
        set_active_port(nullptr);
        set_link_clock(nullptr);
    }
    MemoryLink(const MemoryLink&) = delete;
    MemoryLink& operator=(const MemoryLink&) = delete;
};

}  // namespace tesk
