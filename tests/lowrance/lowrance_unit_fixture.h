// A Lowrance/Eagle unit played from memory for the link and transfer tests:
// it cuts the host's writes into command frames and answers each through a
// function the test gives, with the line's echo when asked.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_records.h"
#include "lowrance/lowrance_commands.h"
#include "support/memory_port.h"
#include "support/test_state.h"

namespace tesk {

using Bytes = std::vector<uint8_t>;

struct LowrCommandSeen {
    uint16_t code;
    Bytes data;
};

class LowrUnitFixture {
    // The run state goes back to a fresh run before the memory port is
    // installed, since the reset also forgets the active port.
    struct FreshRun {
        FreshRun() { reset_run_for_test(); }
    } fresh_run_;

public:
    // Returns the bytes the unit sends after this command (nothing: silence).
    std::function<std::optional<Bytes>(const LowrCommandSeen&)> answer;
    bool echo = false;
    std::vector<LowrCommandSeen> commands;

    LowrUnitFixture() {
        link.port.on_write = [this](MemoryPort& port, const Bytes& bytes) {
            if (echo) port.give(bytes);
            pending_.insert(pending_.end(), bytes.begin(), bytes.end());
            take_commands(port);
        };
    }
    ~LowrUnitFixture() { reset_run_for_test(); }

    MemoryLink link;

    // An answer frame to a command code.
    static Bytes reply(uint16_t command, const Bytes& data) { return lowr_frame(command | kLowrAnswerBit, data); }

private:
    void take_commands(MemoryPort& port) {
        for (;;) {
            if (pending_.size() < kLowrHeaderSize) return;
            const std::size_t length = pending_[4] | pending_[5] << 8;
            const std::size_t whole = kLowrHeaderSize + (length ? length + 1 : 0);
            if (pending_.size() < whole) return;
            LowrCommandSeen seen{static_cast<uint16_t>(pending_[2] | pending_[3] << 8),
                                 Bytes(pending_.begin() + kLowrHeaderSize,
                                       pending_.begin() + kLowrHeaderSize + static_cast<long>(length))};
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
            commands.push_back(seen);
            if (answer)
                if (auto bytes = answer(seen)) port.give(*bytes);
        }
    }
    Bytes pending_;
};

// A slot number as command data and as the start of a waypoint answer.
inline uint16_t lowr_slot_of(const Bytes& data) { return static_cast<uint16_t>(data[0] | data[1] << 8); }

}  // namespace tesk
