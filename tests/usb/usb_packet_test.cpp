/*
 * Checks how UsbPacketLink turns packets into USB transfers and back, against a FakeUsbTransport
 * that hands out scripted reads and records the writes, the cleared pipes and the pipes read. A
 * test scripts the fake where it needs answers, calls the link, then compares the returned status
 * with what the fake recorded. The header functions are checked first without a transport, since
 * the other tests build on that layout. Fakes and links live for one test or case, so no leftover
 * script or bulk-reading state carries over.
 */
#include "usb/usb_packet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fake_usb_transport.h"

namespace tesk {
namespace {

using test::FakeUsbTransport;
using test::usb_packet;

constexpr UsbPipe kIrq = UsbPipe::interrupt_in;
constexpr UsbPipe kBulk = UsbPipe::bulk_in;

TEST(UsbHeader, LittleEndianFieldsAndReservedZeros) {
    uint8_t out[kUsbHeaderSize];
    // Each value has different bytes, so a swapped order shows: 0x01FE must come out as FE 01 at
    // offset 4 and 0x00030201 as 01 02 03 00 at offset 8.
    write_usb_header(UsbHeader{20, 0x01FE, 0x00030201}, out);
    const uint8_t expected[kUsbHeaderSize] = {20, 0, 0, 0, 0xFE, 0x01, 0, 0, 0x01, 0x02, 0x03, 0x00};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
    UsbHeader back;
    ASSERT_TRUE(read_usb_header(out, sizeof out, back));
    EXPECT_EQ(20, back.type);
    EXPECT_EQ(0x01FE, back.id);
    EXPECT_EQ(0x00030201u, back.size);
    // One byte less than a header must be refused, even though the bytes present are valid.
    EXPECT_FALSE(read_usb_header(out, kUsbHeaderSize - 1, back));
}

// A transfer ends at a packet shorter than 64 bytes, so one that fills its last packet needs an
// empty write after it. With the 12-byte header, 52 data bytes make 64 and 116 make 128, hence two
// writes; 51 and 53 make 63 and 65 and end by themselves.
TEST(UsbSend, ZeroLengthPacketOnlyAfterAFullLastPacket) {
    struct Case {
        std::size_t data;
        std::size_t writes;
    } cases[] = {{0, 1}, {51, 1}, {52, 2}, {53, 1}, {116, 2}};
    for (const Case& c : cases) {
        FakeUsbTransport t;
        UsbPacketLink link(t);
        std::vector<uint8_t> data(c.data, 0xAA);
        ASSERT_EQ(UsbStatus::ok, link.send(kUsbApplicationLayer, 254, data.data(), data.size(), 100));
        ASSERT_EQ(c.writes, t.writes.size()) << c.data << " data bytes";
        EXPECT_EQ(usb_packet(kUsbApplicationLayer, 254, data), t.writes[0]);
        if (c.writes == 2) {
            EXPECT_TRUE(t.writes[1].empty());
        }
    }
}

// The fake lists only writes that succeeded: one stall followed by a good write leaves one entry
// and one cleared pipe. When clearing fails, send must report the stall and nothing may have gone
// out.
TEST(UsbSend, StalledPipeClearedAndThePacketSentAgain) {
    FakeUsbTransport t;
    t.write_results = {UsbStatus::stall};
    UsbPacketLink link(t);
    const uint8_t data[] = {7, 0};
    EXPECT_EQ(UsbStatus::ok, link.send(kUsbApplicationLayer, 10, data, 2, 100));
    ASSERT_EQ(1u, t.writes.size());
    ASSERT_EQ(1u, t.cleared.size());
    EXPECT_EQ(UsbPipe::bulk_out, t.cleared[0]);

    FakeUsbTransport stuck;
    stuck.write_results = {UsbStatus::stall, UsbStatus::stall};
    stuck.clear_works = false;
    UsbPacketLink stuck_link(stuck);
    EXPECT_EQ(UsbStatus::stall, stuck_link.send(kUsbApplicationLayer, 10, data, 2, 100));
    EXPECT_TRUE(stuck.writes.empty());
}

TEST(UsbSession, StartedAnswerGivesTheUnitId) {
    FakeUsbTransport t;
    t.give(kIrq, usb_packet(kUsbProtocolLayer, kUsbSessionStarted, {0x78, 0x56, 0x34, 0x12}));
    UsbPacketLink link(t);
    ASSERT_EQ(UsbReceive::packet, link.start_session(3, 50));
    // The four data bytes 78 56 34 12 are read low byte first, giving 0x12345678.
    EXPECT_EQ(0x12345678u, link.unit_id());
    ASSERT_EQ(1u, t.writes.size());
    EXPECT_EQ(usb_packet(kUsbProtocolLayer, kUsbStartSession), t.writes[0]);
}

TEST(UsbSession, AskedAgainAfterSilenceThenGivesUp) {
    FakeUsbTransport t;
    UsbPacketLink link(t);
    EXPECT_EQ(UsbReceive::timeout, link.start_session(3, 5));
    // The first argument of start_session counts requests: three unanswered ones make three writes
    // before the timeout is returned.
    EXPECT_EQ(3u, t.writes.size());

    // A unit that answers the second request.
    FakeUsbTransport late;
    // The first read times out and the second finds the answer, so exactly two requests are
    // written and the third is not used.
    late.fail(kIrq, UsbStatus::timeout);
    late.give(kIrq, usb_packet(kUsbProtocolLayer, kUsbSessionStarted, {1, 0, 0, 0}));
    UsbPacketLink second(late);
    EXPECT_EQ(UsbReceive::packet, second.start_session(3, 5));
    EXPECT_EQ(2u, late.writes.size());
}

// Data Available is never returned to the caller: the same receive call goes on to the bulk pipe
// and returns packet 27 from there. The link then stays on bulk across calls until an empty read
// sends it back to the interrupt pipe.
TEST(UsbReceive, DataAvailableSwitchesToBulkUntilAZeroLengthRead) {
    FakeUsbTransport t;
    t.give(kIrq, usb_packet(kUsbProtocolLayer, kUsbDataAvailable));
    t.give(kBulk, usb_packet(kUsbApplicationLayer, 27, {3, 0}));
    t.give(kBulk, usb_packet(kUsbApplicationLayer, 35, {1, 2, 3}));
    t.give(kBulk, {});
    t.give(kIrq, usb_packet(kUsbApplicationLayer, 12, {7, 0}));
    UsbPacketLink link(t);

    ASSERT_EQ(UsbReceive::packet, link.receive(50));
    EXPECT_EQ(27, link.header().id);
    EXPECT_TRUE(link.reading_bulk());
    ASSERT_EQ(UsbReceive::packet, link.receive(50));
    EXPECT_EQ(35, link.header().id);
    ASSERT_EQ(3u, link.data_length());
    EXPECT_EQ(3, link.data()[2]);
    // The zero-length read is swallowed and the next packet comes from the
    // interrupt pipe.
    ASSERT_EQ(UsbReceive::packet, link.receive(50));
    EXPECT_EQ(12, link.header().id);
    EXPECT_FALSE(link.reading_bulk());
    // Five reads serve three receive calls: the first takes the notice and a bulk packet, the
    // second one bulk packet, the third the empty read and the interrupt packet.
    const std::vector<UsbPipe> order = {kIrq, kBulk, kBulk, kBulk, kIrq};
    EXPECT_EQ(order, t.pipes_read);
}

// A transfer that lost the end of its packet is not joined with the next
// one: that is a packet of its own and arrives intact.
TEST(UsbReceive, CutTransferIsAShortReadAndTheNextPacketIsWhole) {
    FakeUsbTransport t;
    auto cut = usb_packet(kUsbApplicationLayer, 255, std::vector<uint8_t>(40, 1));
    // The header still announces 40 data bytes, but 30 bytes less the 12 of the header leave 18,
    // which data_length must report.
    cut.resize(30);
    t.give(kIrq, cut);
    t.give(kIrq, usb_packet(kUsbApplicationLayer, 253, {'P', 0, 0}));
    UsbPacketLink link(t);
    ASSERT_EQ(UsbReceive::short_read, link.receive(50));
    EXPECT_EQ(18u, link.data_length());
    ASSERT_EQ(UsbReceive::packet, link.receive(50));
    EXPECT_EQ(253, link.header().id);
    EXPECT_EQ(3u, link.data_length());
}

TEST(UsbReceive, Faults) {
    struct Case {
        const char* name;
        void (*script)(FakeUsbTransport&);
        UsbReceive expected;
    } cases[] = {
        {"silence", [](FakeUsbTransport&) {}, UsbReceive::timeout},
        {"fewer bytes than a header", [](FakeUsbTransport& t) { t.give(kIrq, {20, 0, 0}); }, UsbReceive::short_read},
        {"data cut short",
         [](FakeUsbTransport& t) {
             auto p = usb_packet(kUsbApplicationLayer, 35, std::vector<uint8_t>(20, 1));
             p.resize(20);
             t.give(kIrq, p);
         },
         UsbReceive::short_read},
        {"data pending that never comes",
         [](FakeUsbTransport& t) { t.give(kIrq, usb_packet(kUsbProtocolLayer, kUsbDataAvailable)); },
         UsbReceive::timeout},
        {"stall that clearing does not mend",
         [](FakeUsbTransport& t) {
             // Two stalls are needed, because the link clears the pipe after the first and reads
             // once more; only the second reaches the caller.
             t.fail(kIrq, UsbStatus::stall);
             t.fail(kIrq, UsbStatus::stall);
         },
         UsbReceive::stall},
        {"unplugged", [](FakeUsbTransport& t) { t.fail(kIrq, UsbStatus::gone); }, UsbReceive::gone},
        {"oversize",
         [](FakeUsbTransport& t) {
             uint8_t h[kUsbHeaderSize];
             // The header claims 1 MiB of data and the transfer holds none. The expected result is
             // oversize and not short_read, so the size limit has to be checked before the length
             // received.
             write_usb_header(UsbHeader{kUsbApplicationLayer, 35, 1u << 20}, h);
             t.give(kIrq, std::vector<uint8_t>(h, h + kUsbHeaderSize));
         },
         UsbReceive::oversize},
    };
    for (const Case& c : cases) {
        FakeUsbTransport t;
        c.script(t);
        UsbPacketLink link(t);
        EXPECT_EQ(c.expected, link.receive(5)) << c.name;
    }
}

TEST(UsbReceive, StallClearedOnceAndReadAgain) {
    FakeUsbTransport t;
    t.fail(kBulk, UsbStatus::stall);
    t.give(kBulk, usb_packet(kUsbApplicationLayer, 27, {1, 0}));
    // Put at the front of the script because the interrupt read with the notice has to come before
    // the two bulk reads queued above.
    t.script.push_front({kIrq, UsbStatus::ok, usb_packet(kUsbProtocolLayer, kUsbDataAvailable)});
    UsbPacketLink link(t);
    ASSERT_EQ(UsbReceive::packet, link.receive(50));
    EXPECT_EQ(27, link.header().id);
    ASSERT_EQ(1u, t.cleared.size());
    EXPECT_EQ(kBulk, t.cleared[0]);
}

}  // namespace
}  // namespace tesk
