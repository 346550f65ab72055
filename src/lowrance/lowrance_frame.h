// Lowrance/Eagle frames: building a command frame and cutting the bytes that
// come back into frames. Both directions share one layout:
//
//   55 81, command code (16-bit LE), data length N (16-bit LE), 0, header sum,
//   then, when N > 0, N data bytes and their sum.
//
// Each sum is the two's complement of the byte sum it covers, so that the
// covered bytes plus the sum add up to 0 modulo 256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesk {

inline constexpr uint8_t kLowrSync1 = 0x55;
inline constexpr uint8_t kLowrSync2 = 0x81;
inline constexpr std::size_t kLowrHeaderSize = 8;
// An answer carries its command's code with this bit of the low byte set.
inline constexpr uint16_t kLowrAnswerBit = 0x0080;

// The command set: the codes the host sends. Each answer carries the same code
// with kLowrAnswerBit set (GetLowrID 0x030E is answered by 0x038E).
enum LowrCommand : uint16_t {
    kGetLowrMem = 0x0008,
    kSendLowrMem = 0x0009,
    kGetLowrIDLogin = 0x000D,
    kGetLowrDispParams = 0x0301,
    kUnfreezeLowrDisp = 0x0302,
    kGetLowrWPT = 0x0303,
    kSendLowrWPT = 0x0304,
    kGetLowrRoute = 0x0305,
    kSendLowrRoutes = 0x0306,
    kGetPlotTrailPointer = 0x0307,
    kGetNumOfIcons = 0x0308,
    kGetLowrIcons = 0x0309,
    kSendNumOfIconsToSend = 0x030A,
    kSendLowrIcons = 0x030B,
    kGetLowrID = 0x030E,
    kGetLowrTrack = 0x0312,
    kGetLowrTrackDeltas = 0x0313,
    kSetPlotTrailOrigin = 0x0314,
    kSetPlotTrailDeltas = 0x0315,
};

// The two's complement of the byte sum of bytes.
uint8_t lowr_checksum(std::span<const uint8_t> bytes);

// The 8 header bytes of a frame with this code and data length.
std::array<uint8_t, kLowrHeaderSize> lowr_header(uint16_t code, uint16_t length);
// A whole frame: the header alone for no data, else header, data and data sum.
std::vector<uint8_t> lowr_frame(uint16_t code, std::span<const uint8_t> data);

struct LowrHeader {
    std::array<uint8_t, kLowrHeaderSize> bytes{};
    uint16_t code() const { return static_cast<uint16_t>(bytes[2] | bytes[3] << 8); }
    uint16_t length() const { return static_cast<uint16_t>(bytes[4] | bytes[5] << 8); }
    // The byte sum of all 8 bytes modulo 256; 0 for a sound header.
    uint8_t sum() const;
};

// What a byte fed to the parser completed.
enum class LowrFrameEvent {
    none,            // nothing yet: noise, or a frame still arriving
    echo_header,     // a header with the command's own code: the line's echo; its data is skipped
    unpaired_header, // a header that answers some other command; its data is skipped
    answer_header,   // the header of the answer; complete() tells whether data follows
    answer_done,     // the answer's data and data sum have arrived
    skip_done,       // the data of an echo or an unpaired frame has been skipped
};

// Cuts the bytes from the receiver into frames, byte by byte. Only the pair
// 55 81 starts a header; stray 55s and lone 81s are noise. A header whose code
// equals the command's is the echo of the command (a cable or unit that echoes
// every byte); its N + 1 data bytes are skipped by count, never searched for
// 55 81, since command data may hold that pair (a northing of 33109 does).
// A header whose code, with the answer bit cleared, is not the command's
// answers something else (a late or repeated answer) and is skipped the same
// way, so that it cannot shift the pairing of every later command.
class LowrFrameParser {
public:
    // Starts looking for the answer to command (drops any frame in progress).
    void expect(uint16_t command);
    // Drops a frame in progress and hunts for the next 55 81.
    void reset();

    LowrFrameEvent feed(uint8_t byte);

    // True while a header is arriving or the answer's data is: the bytes are
    // part of a frame the host is waiting for.
    bool in_answer() const { return state_ == State::header || state_ == State::data; }
    bool complete() const { return complete_; }

    const LowrHeader& header() const { return header_; }
    // Data bytes of the answer (N), without their sum.
    std::span<const uint8_t> data() const;
    // The whole data part as received: N data bytes then the data sum.
    std::span<const uint8_t> data_with_sum() const { return data_; }
    bool data_sum_ok() const;

private:
    enum class State { hunting, header, data, skipping };
    State state_ = State::hunting;
    uint16_t command_ = 0;
    bool previous_was_sync1_ = false;
    bool complete_ = false;
    std::size_t header_filled_ = 0;
    std::size_t remaining_ = 0;  // data bytes still to come (data or skipping)
    LowrHeader header_;
    std::vector<uint8_t> data_;
};

}  // namespace tesk
