/*
 * Turns packets into stuffed, checksummed frames and splits received bytes back into unstuffed
 * ones. The parser only finds where a frame ends; packet_checksum_ok tests its checksum
 * separately. After a frame or overflow event the caller has to reset() before feeding on, and
 * after an overflow it feeds the refused byte again.
 */
#include "garmin/garmin_frame.h"

#include <cstring>

namespace tesk {

std::size_t build_garmin_frame(const uint8_t* packet, std::size_t length, uint8_t (&frame)[kMaxSentFrame]) {
    // The cut keeps the worst case, 1 + 508 + 2 + 2 = 513 bytes, within the 516 of the array.
    if (length > kMaxFrame) length = kMaxFrame;
    std::size_t n = 0;
    frame[n++] = kDle;
    uint8_t checksum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Subtracting from zero modulo 256 yields the two's complement: {10, 2, 8, 0} gives 236.
        checksum = static_cast<uint8_t>(checksum - packet[i]);
        frame[n++] = packet[i];
        if (packet[i] == kDle) frame[n++] = kDle;
    }
    frame[n++] = checksum;
    if (checksum == kDle) frame[n++] = kDle;
    frame[n++] = kDle;
    frame[n++] = kEtx;
    return n;
}

bool packet_checksum_ok(const uint8_t* frame, std::size_t length) {
    // Opening byte, identifier, checksum, DLE, ETX at the least.
    if (length < 5) return false;
    uint8_t sum = 0;
    for (std::size_t i = 1; i + 4 <= length; ++i) sum = static_cast<uint8_t>(sum - frame[i]);
    return sum == frame[length - 3];
}

void GarminFrameParser::reset() {
    std::memset(buffer_, 0, sizeof buffer_);
    count_ = 0;
    previous_ = 0;
}

GarminFrameEvent GarminFrameParser::feed(uint8_t byte) {
    if (count_ >= kMaxFrame) return GarminFrameEvent::overflow;
    // Stuffed data 10 10 03 (hex) does not end a frame here, because the second DLE has cleared
    // previous_.
    if (byte == kEtx && previous_ == kDle) {
        buffer_[count_++] = byte;
        return GarminFrameEvent::frame;
    }
    if (byte == kDle && previous_ == kDle) {
        // The second half of a stuffed pair; a DLE after it is a new one.
        previous_ = 0;
        return GarminFrameEvent::none;
    }
    buffer_[count_++] = byte;
    previous_ = byte;
    return GarminFrameEvent::none;
}

std::size_t GarminFrameParser::announced_size() const {
    if (count_ < 3 || buffer_[0] != kDle) return 0;
    return 6 + static_cast<std::size_t>(buffer_[2]);
}

}  // namespace tesk
