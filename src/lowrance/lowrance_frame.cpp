/*
 * Builds outgoing frames and runs the state machine that picks answers out of the incoming bytes.
 * On the way out, lowr_frame joins the header from lowr_header to the payload, each closed by its
 * own lowr_checksum. On the way in, expect() names the command and clears the state; feed() then
 * goes from hunting to header, on to data or skipping when bytes follow, and back to hunting. The
 * parser reports a frame whether or not its sums hold: the caller asks sum() and data_sum_ok(). An
 * answer's data stays readable until the next feed() or reset().
 */
#include "lowrance/lowrance_frame.h"

#include <algorithm>

namespace tesk {

uint8_t lowr_checksum(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // Negating an unsigned wraps, and the cast keeps the low 8 bits: a sum of 0x1F0 gives 0x10,
    // and 0xF0 + 0x10 is 0 modulo 256.
    return static_cast<uint8_t>(-sum);
}

std::array<uint8_t, kLowrHeaderSize> lowr_header(uint16_t code, uint16_t length) {
    std::array<uint8_t, kLowrHeaderSize> h{kLowrSync1,
                                           kLowrSync2,
                                           static_cast<uint8_t>(code & 0xFF),
                                           static_cast<uint8_t>(code >> 8),
                                           static_cast<uint8_t>(length & 0xFF),
                                           static_cast<uint8_t>(length >> 8),
                                           0,
                                           0};
    // Must come after the other seven bytes are set. Code 0x030E with length 0 sums to 0xE7, so
    // this byte becomes 0x19.
    h[7] = lowr_checksum(std::span<const uint8_t>(h.data(), 7));
    return h;
}

std::vector<uint8_t> lowr_frame(uint16_t code, std::span<const uint8_t> data) {
    // The length field has 16 bits: a frame carries at most 65535 data bytes.
    const std::size_t length = std::min<std::size_t>(data.size(), 0xFFFF);
    const auto header = lowr_header(code, static_cast<uint16_t>(length));
    std::vector<uint8_t> frame(kLowrHeaderSize + (length ? length + 1 : 0));
    std::copy(header.begin(), header.end(), frame.begin());
    // Without data the last byte is the header sum, which the write to frame.back() below would
    // overwrite.
    if (length == 0) return frame;
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), frame.begin() + kLowrHeaderSize);
    frame.back() = lowr_checksum(data.first(length));
    return frame;
}

uint8_t LowrHeader::sum() const {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint8_t>(sum);
}

void LowrFrameParser::expect(uint16_t command) {
    command_ = command;
    reset();
}

void LowrFrameParser::reset() {
    state_ = State::hunting;
    previous_was_sync1_ = false;
    complete_ = false;
    header_filled_ = 0;
    remaining_ = 0;
    data_.clear();
}

std::span<const uint8_t> LowrFrameParser::data() const {
    // Besides having nothing to show, an empty buffer would make size() - 1 wrap.
    if (data_.empty()) return {};
    return std::span<const uint8_t>(data_.data(), data_.size() - 1);
}

bool LowrFrameParser::data_sum_ok() const {
    // An answer without data brings no sum byte, so there is nothing to check.
    if (data_.empty()) return true;
    unsigned sum = 0;
    for (uint8_t b : data_) sum += b;
    return (sum & 0xFF) == 0;
}

LowrFrameEvent LowrFrameParser::feed(uint8_t byte) {
    switch (state_) {
        case State::hunting:
            if (complete_) {  // the previous answer was taken; look for the next frame
                complete_ = false;
                data_.clear();
            }
            // In 55 55 81 the second 55 keeps the flag set, so the 81 still starts a header.
            if (byte == kLowrSync2 && previous_was_sync1_) {
                header_.bytes = {};
                header_.bytes[0] = kLowrSync1;
                header_.bytes[1] = kLowrSync2;
                header_filled_ = 2;
                state_ = State::header;
                previous_was_sync1_ = false;
            } else {
                previous_was_sync1_ = byte == kLowrSync1;
            }
            return LowrFrameEvent::none;

        case State::header: {
            // The index stays within the 8 bytes: it starts at 2 after the sync pair, and the
            // state is left once it reaches 8.
            header_.bytes[header_filled_++] = byte;
            if (header_filled_ < kLowrHeaderSize) return LowrFrameEvent::none;
            const uint16_t code = header_.code();
            const std::size_t length = header_.length();
            remaining_ = length == 0 ? 0 : length + 1;
            // With command 0x030E, code 0x030E is the echo, 0x038F clears to 0x030F and is
            // unpaired, and 0x038E clears to 0x030E and goes on as the answer.
            if (code == command_ || static_cast<uint16_t>(code & ~kLowrAnswerBit) != command_) {
                const LowrFrameEvent event =
                    code == command_ ? LowrFrameEvent::echo_header : LowrFrameEvent::unpaired_header;
                // Skipping must not be entered with nothing to skip, as its --remaining_ would
                // wrap from 0.
                state_ = remaining_ ? State::skipping : State::hunting;
                return event;
            }
            // The answer is read whole into a buffer of its own size, however
            // large it announces itself.
            data_.clear();
            data_.reserve(remaining_);
            // Such an answer is whole at its header and no answer_done follows, so the caller has
            // to look at complete().
            if (remaining_ == 0) {
                complete_ = true;
                state_ = State::hunting;
            } else {
                state_ = State::data;
            }
            return LowrFrameEvent::answer_header;
        }

        case State::data:
            data_.push_back(byte);
            // The count includes the data sum, so the byte that brings it to 0 is that sum.
            if (--remaining_) return LowrFrameEvent::none;
            complete_ = true;
            state_ = State::hunting;
            return LowrFrameEvent::answer_done;

        case State::skipping:
            if (--remaining_) return LowrFrameEvent::none;
            state_ = State::hunting;
            return LowrFrameEvent::skip_done;
    }
    return LowrFrameEvent::none;
}

}  // namespace tesk
