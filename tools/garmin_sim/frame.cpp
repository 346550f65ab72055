/*
 * Builds the byte frames of the serial link and takes them apart again. encode adds size and
 * checksum to a packet and doubles each DLE; Decoder::feed undoes this one byte at a time, keeping
 * its state and the partial body between calls, so one decoder must serve one stream. Both
 * directions use the same checksum function.
 */
#include "garmin_sim/frame.h"

namespace garmin_sim {

uint8_t checksum(const Packet& packet) {
    // Identifier 10 with data 7, 0 sums to 10 + 2 + 7 + 0 = 19, so the checksum is 237 and all
    // bytes together add up to 256, zero in the low byte.
    unsigned sum = packet.id + static_cast<unsigned>(packet.data.size());
    for (uint8_t b : packet.data) sum += b;
    return static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> encode(const Packet& packet, bool bad_checksum) {
    std::vector<uint8_t> body{packet.id, static_cast<uint8_t>(packet.data.size())};
    body.insert(body.end(), packet.data.begin(), packet.data.end());
    // Spoiled before the doubling below, so the frame stays well formed even if the wrong checksum
    // happens to be 0x10.
    body.push_back(static_cast<uint8_t>(checksum(packet) + (bad_checksum ? 1 : 0)));
    std::vector<uint8_t> frame{kDle};
    for (uint8_t b : body) {
        frame.push_back(b);
        if (b == kDle) frame.push_back(b);
    }
    frame.push_back(kDle);
    frame.push_back(kEtx);
    return frame;
}

Decoder::Result Decoder::feed(uint8_t byte, Packet& out) {
    switch (state_) {
        case State::idle:
            if (byte == kDle) {
                body_.clear();
                state_ = State::frame;
            }
            return Result::none;
        case State::frame:
            if (byte == kDle)
                state_ = State::frame_dle;
            else
                body_.push_back(byte);
            return Result::none;
        case State::frame_dle:
            if (byte == kDle) {
                body_.push_back(byte);
                state_ = State::frame;
                return Result::none;
            }
            if (byte != kEtx) {
                // A lone DLE inside a frame: what came before was no frame;
                // this DLE opened a new one.
                body_.assign(1, byte);
                // This also recovers from starting at the end of a frame: in 10 03 10 0A the 03 is
                // taken as a body, then 0A restarts it as an identifier.
                state_ = State::frame;
                return Result::none;
            }
            state_ = State::idle;
            // Identifier, size and checksum are the 3 bytes beyond the data. On a size mismatch
            // `out` is left as it was.
            if (body_.size() < 3 || body_[1] != body_.size() - 3) return Result::bad;
            out.id = body_[0];
            out.data.assign(body_.begin() + 2, body_.end() - 1);
            return checksum(out) == body_.back() ? Result::packet : Result::bad;
    }
    return Result::none;
}

void put_u16(std::vector<uint8_t>& to, unsigned value) {
    to.push_back(static_cast<uint8_t>(value & 0xff));
    to.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

unsigned get_u16(const std::vector<uint8_t>& from, std::size_t at) {
    // Both bytes must be present; otherwise the result is 0, which looks the same as a stored
    // zero.
    if (at + 1 >= from.size()) return 0;
    return from[at] | (from[at + 1] << 8u);
}

}  // namespace garmin_sim
