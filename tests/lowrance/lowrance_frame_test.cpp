/*
 * Checks the frame format in both directions: lowr_frame builds the bytes of a command or answer,
 * and LowrFrameParser finds the answer again in a stream fed one byte at a time. Most parser tests
 * go through Feeder, which records the events and copies each finished answer. The parser must be
 * told with expect which command is outstanding before any byte is fed, since that decides whether
 * a header is an answer, an echo or unpaired.
 */
#include "lowrance/lowrance_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// The last header byte brings the sum of all eight to 0 modulo 256: 55 81 0E 03 add up to E7, so
// it is 19. Data is followed by a sum byte made the same way, which is why 10 gives F0. Without
// data there is no second sum, and the frame ends after eight bytes.
TEST(LowrFrame, CommandFramesAreHeaderAloneOrHeaderDataAndSum) {
    EXPECT_EQ(lowr_frame(kGetLowrID, {}), (Bytes{0x55, 0x81, 0x0E, 0x03, 0x00, 0x00, 0x00, 0x19}));
    const Bytes slot0{0x00, 0x00};
    EXPECT_EQ(lowr_frame(kGetLowrWPT, slot0),
              (Bytes{0x55, 0x81, 0x03, 0x03, 0x02, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}));
    const Bytes data{0x01, 0x02, 0xFD};  // sums to 0x100: the data sum is 0
    const Bytes frame = lowr_frame(kGetLowrMem, data);
    ASSERT_EQ(frame.size(), 8u + 3 + 1);
    EXPECT_EQ(frame.back(), 0x00);
    const Bytes odd{0x10};
    EXPECT_EQ(lowr_frame(kGetPlotTrailPointer, odd).back(), 0xF0);
}

// Feeds bytes and collects what each completed.
struct Feeder {
    LowrFrameParser parser;
    std::vector<LowrFrameEvent> events;
    std::vector<Bytes> answers;
    void feed(const Bytes& bytes) {
        for (uint8_t b : bytes) {
            const LowrFrameEvent e = parser.feed(b);
            if (e == LowrFrameEvent::none) continue;
            events.push_back(e);
            // An answer without data gets no answer_done event, so its header event has to count
            // as completion too.
            if (e == LowrFrameEvent::answer_done || (e == LowrFrameEvent::answer_header && parser.complete()))
                answers.emplace_back(parser.data().begin(), parser.data().end());
        }
    }
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(LowrFrameParser, FindsTheAnswerBehindNoiseEchoesAndStrayFrames) {
    const Bytes answer_data{0x00, 0x01, 0x02, 0x03};
    const Bytes answer = lowr_frame(kGetLowrWPT | kLowrAnswerBit, answer_data);
    // A northing of 33109 is 55 81 00 00 little-endian: inside the echoed
    // command it must not start a header.
    const Bytes command_data{0x55, 0x81, 0x00, 0x00};
    struct Case {
        const char* what;
        Bytes wire;
        std::vector<LowrFrameEvent> events;
    };
    using E = LowrFrameEvent;
    // A skipped frame reports skip_done only when it has data; the route command in the last case
    // is a bare header and gives just unpaired_header. The late answer also carries 55 81 in its
    // data, so it too must be skipped by length.
    const Case cases[] = {
        {"answer alone", answer, {E::answer_header, E::answer_done}},
        {"stray 55s and a lone 81 before it", concat({{0x55, 0x55, 0x00, 0x81, 0x81, 0x55}, answer}),
         {E::answer_header, E::answer_done}},
        {"55 55 81: the second 55 starts the header", concat({{0x55}, answer}), {E::answer_header, E::answer_done}},
        {"echo holding 55 81 in its data", concat({lowr_frame(kGetLowrWPT, command_data), answer}),
         {E::echo_header, E::skip_done, E::answer_header, E::answer_done}},
        {"late answer to another command", concat({lowr_frame(kGetLowrID | kLowrAnswerBit, command_data), answer}),
         {E::unpaired_header, E::skip_done, E::answer_header, E::answer_done}},
        {"a command code that is not ours", concat({lowr_frame(kGetLowrRoute, {}), answer}),
         {E::unpaired_header, E::answer_header, E::answer_done}},
    };
    for (const Case& c : cases) {
        Feeder f;
        f.parser.expect(kGetLowrWPT);
        f.feed(c.wire);
        EXPECT_EQ(f.events, c.events) << c.what;
        ASSERT_EQ(f.answers.size(), 1u) << c.what;
        EXPECT_EQ(f.answers[0], answer_data) << c.what;
        EXPECT_TRUE(f.parser.data_sum_ok()) << c.what;
    }
}

TEST(LowrFrameParser, AnswerWithoutDataIsCompleteAtItsHeader) {
    Feeder f;
    f.parser.expect(kGetLowrIDLogin);
    f.feed(lowr_frame(kGetLowrIDLogin | kLowrAnswerBit, {}));
    EXPECT_EQ(f.events, std::vector<LowrFrameEvent>{LowrFrameEvent::answer_header});
    EXPECT_TRUE(f.parser.complete());
    EXPECT_TRUE(f.parser.data().empty());
}

TEST(LowrFrameParser, BadSumsAreVisibleButTheFrameIsStillTaken) {
    Bytes frame = lowr_frame(kGetLowrID | kLowrAnswerBit, Bytes(26, 7));
    // The intact header sum byte is 7F. Flipping its lowest bit makes it 7E, so the eight bytes
    // add up to FF instead of 0.
    frame[7] ^= 0x01;      // header sum
    frame.back() ^= 0x10;  // data sum
    Feeder f;
    f.parser.expect(kGetLowrID);
    f.feed(frame);
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(f.parser.header().sum(), 0xFF);
    EXPECT_FALSE(f.parser.data_sum_ok());
}

TEST(LowrFrameParser, AnswerLargerThanAFixedBufferIsReadWhole) {
    // 417 is 17 bytes of lead byte, slot, count and name plus 200 points of two bytes. The length
    // needs both of its bytes in the header.
    Bytes data(417);  // a route of 200 points
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Feeder f;
    f.parser.expect(kGetLowrRoute);
    f.feed(lowr_frame(kGetLowrRoute | kLowrAnswerBit, data));
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(f.answers[0], data);
    EXPECT_EQ(f.parser.data_with_sum().size(), data.size() + 1);
}

TEST(LowrFrameParser, ResetDropsAFrameCutShort) {
    const Bytes answer = lowr_frame(kGetLowrID | kLowrAnswerBit, Bytes(26, 1));
    Feeder f;
    f.parser.expect(kGetLowrID);
    // Twelve bytes are the header and 4 of the 26 data bytes. Without the reset, the next frame's
    // first bytes would be taken as the rest of this one. The expected command survives the reset,
    // as expect is not called again.
    f.feed(Bytes(answer.begin(), answer.begin() + 12));
    EXPECT_TRUE(f.parser.in_answer());
    f.parser.reset();
    EXPECT_FALSE(f.parser.in_answer());
    f.feed(answer);
    EXPECT_EQ(f.answers.size(), 1u);
}

}  // namespace
}  // namespace tesk
