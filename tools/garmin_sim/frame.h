// Garmin serial frames as the simulated receiver sends and reads them:
// DLE, identifier, size, data, checksum, DLE, ETX, with every 0x10 from the
// identifier through the checksum doubled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace garmin_sim {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

struct Packet {
    uint8_t id = 0;
    std::vector<uint8_t> data;
};

// Two's complement of the low byte of identifier + size + data.
uint8_t checksum(const Packet& packet);

// The stuffed frame; with bad_checksum the checksum byte is off by one.
std::vector<uint8_t> encode(const Packet& packet, bool bad_checksum = false);

// Cuts a byte stream into frames. Bytes outside a frame (noise) are skipped.
class Decoder {
public:
    enum class Result { none, packet, bad };  // bad: checksum or size wrong
    // Takes one byte; a complete frame yields packet (or bad) and fills `out`.
    Result feed(uint8_t byte, Packet& out);

private:
    enum class State { idle, frame, frame_dle };
    State state_ = State::idle;
    std::vector<uint8_t> body_;  // identifier, size, data, checksum (unstuffed)
};

// Little-endian helpers for packet data.
void put_u16(std::vector<uint8_t>& to, unsigned value);
unsigned get_u16(const std::vector<uint8_t>& from, std::size_t at);

}  // namespace garmin_sim
