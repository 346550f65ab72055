/*
 * These tests feed bytes one at a time to the frame parser and check where it ends a frame and
 * what it has stored by then. Frames made by build_garmin_frame go through the same parser, which
 * ties both directions together. The parser keeps its state between calls, so each new stream
 * begins with reset().
 */
#include "garmin/garmin_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds bytes until one completes a frame or overflows; returns what that
// was and how many bytes were taken.
struct Fed {
    GarminFrameEvent event = GarminFrameEvent::none;
    std::size_t taken = 0;
};

// The byte that completes a frame is counted in taken, while one refused by a full buffer is not.
// Bytes after either event are not fed. Without an event the parser keeps what it has, so another
// call can continue the same frame.
Fed feed_all(GarminFrameParser& parser, const Bytes& bytes) {
    Fed fed;
    for (uint8_t b : bytes) {
        fed.event = parser.feed(b);
        if (fed.event == GarminFrameEvent::overflow) return fed;
        ++fed.taken;
        if (fed.event == GarminFrameEvent::frame) return fed;
    }
    return fed;
}

TEST(GarminFrame, ParserCutsFramesAndUnstuffs) {
    struct Case {
        const char* what;
        Bytes in;
        GarminFrameEvent event;
        Bytes frame;
    };
    const Case cases[] = {
        {"plain", {0x10, 0x06, 0x02, 0x0a, 0x00, 0xee, 0x10, 0x03}, GarminFrameEvent::frame,
         {0x10, 0x06, 0x02, 0x0a, 0x00, 0xee, 0x10, 0x03}},
        // 10 10 inside is one 10; 10 10 03 does not close the frame.
        {"stuffed", {0x10, 0x22, 0x03, 0x10, 0x10, 0x03, 0x41, 0x87, 0x10, 0x03}, GarminFrameEvent::frame,
         {0x10, 0x22, 0x03, 0x10, 0x03, 0x41, 0x87, 0x10, 0x03}},
        // Noise stays in the frame, so that its checksum fails.
        {"noise first", {0x55, 0x10, 0x06, 0x10, 0x03}, GarminFrameEvent::frame, {0x55, 0x10, 0x06, 0x10, 0x03}},
        {"cut short", {0x10, 0x06, 0x02}, GarminFrameEvent::none, {0x10, 0x06, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GarminFrameParser parser;
        parser.reset();
        EXPECT_EQ(feed_all(parser, c.in).event, c.event);
        EXPECT_EQ(Bytes(parser.bytes(), parser.bytes() + parser.size()), c.frame);
    }
}

TEST(GarminFrame, FullBufferRefusesTheNextByte) {
    GarminFrameParser parser;
    parser.reset();
    // Five bytes more than fit, none of them a DLE, so no frame can end before the buffer is full.
    const Bytes endless(kMaxFrame + 5, 0x41);
    const Fed fed = feed_all(parser, endless);
    EXPECT_EQ(fed.event, GarminFrameEvent::overflow);
    EXPECT_EQ(fed.taken, kMaxFrame);
    EXPECT_EQ(parser.size(), kMaxFrame);
    parser.reset();
    EXPECT_EQ(parser.size(), 0u);
    EXPECT_EQ(parser.bytes()[0], 0);
}

TEST(GarminFrame, AnnouncedSizeNeedsTheOpeningDleAndSizeByte) {
    GarminFrameParser parser;
    parser.reset();
    // DLE and packet ID alone announce nothing. The third byte, 5, gives 11: three bytes before
    // the data, five of data, then checksum, DLE and ETX.
    feed_all(parser, {0x10, 0x23});
    EXPECT_EQ(parser.announced_size(), 0u);
    feed_all(parser, {0x05});
    EXPECT_EQ(parser.announced_size(), 11u);
    parser.reset();
    feed_all(parser, {0x23, 0x05, 0x01});
    EXPECT_EQ(parser.announced_size(), 0u);
}

TEST(GarminFrame, BuiltFramesParseBackWithTheirChecksum) {
    // The checksum is the negated sum of ID, size and data: 0x23 + 0x01 + 0xcc = 0xf0, which gives
    // 0x10. That equals a DLE and has to be doubled on the wire as well.
    const Bytes packets[] = {
        {0x0a, 0x02, 0x07, 0x00},
        {0x0a, 0x03, 0x10, 0x03, 0x10},  // DLEs in the data
        {0x23, 0x01, 0xcc},              // checksum 0x10, stuffed too
    };
    for (const Bytes& packet : packets) {
        uint8_t frame[kMaxSentFrame];
        const std::size_t n = build_garmin_frame(packet.data(), packet.size(), frame);
        GarminFrameParser parser;
        parser.reset();
        const Fed fed = feed_all(parser, Bytes(frame, frame + n));
        ASSERT_EQ(fed.event, GarminFrameEvent::frame);
        // The closing DLE ETX must be the last bytes built: an earlier end would mean that a DLE
        // in the data or checksum was not doubled.
        EXPECT_EQ(fed.taken, n);
        // Four bytes surround the packet once the doubled DLEs are single again: the opening DLE,
        // the checksum and the closing DLE ETX.
        ASSERT_EQ(parser.size(), packet.size() + 4);
        EXPECT_EQ(Bytes(parser.bytes() + 1, parser.bytes() + 1 + packet.size()), packet);
        EXPECT_TRUE(packet_checksum_ok(parser.bytes(), parser.size()));
    }
    // The bytes 06 02 0a 00 add up to 0x12, so the right checksum is 0xee; 0xef is off by one. The
    // second call passes a piece too short to hold a whole frame.
    const Bytes bad{0x10, 0x06, 0x02, 0x0a, 0x00, 0xef, 0x10, 0x03};
    EXPECT_FALSE(packet_checksum_ok(bad.data(), bad.size()));
    EXPECT_FALSE(packet_checksum_ok(bad.data(), 4));
}

}  // namespace
}  // namespace tesk
