// Garmin serial frames (P000 with L001 or L002), as bytes: building the frame
// of a packet and cutting the bytes that come back into frames.
//
//   DLE, identifier, size, size data bytes, checksum, DLE, ETX
//
// Every DLE between the opening one and the closing DLE ETX is sent twice.
// The checksum is the two's complement of the byte sum of identifier, size
// and data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;

// The largest frame kept, stuffing removed: opening DLE, identifier, size,
// 248 data bytes, checksum, DLE, ETX.
inline constexpr std::size_t kMaxFrame = 254;
// The largest frame sent, stuffing included: every byte of the largest
// unstuffed packet doubled, its checksum doubled, the DLEs around it.
inline constexpr std::size_t kMaxSentFrame = 2 * kMaxFrame + 8;

// Frames a packet (identifier, size byte and data as one unframed string;
// the size byte is the caller's) into `frame`; returns the frame's length.
// A packet longer than kMaxFrame is cut to it.
std::size_t build_garmin_frame(const uint8_t* packet, std::size_t length, uint8_t (&frame)[kMaxSentFrame]);

// True when the checksum byte of an unstuffed frame of `length` bytes
// matches its identifier, size and data.
bool packet_checksum_ok(const uint8_t* frame, std::size_t length);

// What a byte fed to the parser completed.
enum class GarminFrameEvent {
    none,      // the frame is still arriving
    frame,     // DLE ETX closed a frame: bytes() holds it, stuffing removed
    overflow,  // the frame is full and the byte was not taken: it starts the next one
};

// Cuts the bytes from the receiver into frames, byte by byte. Everything up
// to a DLE ETX is one frame (bytes before the opening DLE included, so that a
// frame after noise fails its checksum rather than vanishing); the second DLE
// of a stuffed pair is dropped.
class GarminFrameParser {
public:
    // Starts a new frame: no bytes, a zeroed buffer.
    void reset();
    GarminFrameEvent feed(uint8_t byte);

    const uint8_t* bytes() const { return buffer_; }
    std::size_t size() const { return count_; }
    // The unstuffed length the frame's size byte announces, once the
    // opening DLE, identifier and size are in; 0 before, or when the frame
    // did not open with a DLE.
    std::size_t announced_size() const;

private:
    uint8_t buffer_[kMaxFrame + 1] = {};
    std::size_t count_ = 0;
    uint8_t previous_ = 0;
};

}  // namespace tesk
