// Garmin frames written out by hand for the link-layer tests: the test's own
// encoder, kept as plain as the wire format, so the link layer is checked
// against bytes and not against itself.
#pragma once

#include <cstdint>
#include <vector>

namespace tesk::test {

inline std::vector<uint8_t> wire(uint8_t pid, const std::vector<uint8_t>& data, int checksum_offset = 0) {
    std::vector<uint8_t> frame{0x10};
    unsigned sum = pid + static_cast<unsigned>(data.size());
    auto put = [&](uint8_t b) {
        frame.push_back(b);
        if (b == 0x10) frame.push_back(b);
    };
    put(pid);
    put(static_cast<uint8_t>(data.size()));
    for (uint8_t b : data) {
        sum += b;
        put(b);
    }
    put(static_cast<uint8_t>(0x100 - (sum & 0xff) + checksum_offset));
    frame.push_back(0x10);
    frame.push_back(0x03);
    return frame;
}

inline std::vector<uint8_t> ack(uint8_t pid) { return wire(6, {pid, 0}); }
inline std::vector<uint8_t> nak(uint8_t pid) { return wire(21, {pid, 0}); }

// The identifier of a frame as the host wrote it (the byte after the DLE).
inline uint8_t frame_pid(const std::vector<uint8_t>& frame) { return frame.size() > 1 ? frame[1] : 0; }

}  // namespace tesk::test
