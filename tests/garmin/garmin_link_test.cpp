// The Garmin link layer driven from memory: framing and stuffing on the way
// out, unstuffing, checking, acknowledging and dispatching on the way in,
// and the ways a run ends when the receiver misbehaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin_wire.h"
#include "serial/link_state.h"
#include "support/memory_port.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using test::ack;
using test::nak;
using test::wire;
using Bytes = std::vector<uint8_t>;

// The link under test works on globals, garmin_link and link_state, so the run state is reset on
// both sides of each test. The memory port goes in after the reset; a test that resets halfway has
// to install it again in the same order.
class GarminLink : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        link.install();
    }
    void TearDown() override { reset_run_for_test(); }

    // Runs next_packet; returns the exit code when it ended the run, -1
    // when it returned.
    int receive() { return exit_code_of(next_packet); }

    MemoryLink link;
};

TEST_F(GarminLink, SendStuffsEveryDleFromIdentifierToChecksum) {
    struct Case {
        const char* what;
        Bytes packet;
        Bytes frame;
    };
    // Each checksum brings the sum of identifier, size and data to a multiple of 256, counted
    // before stuffing. Second case: 0x0a + 0x02 + 0x10 + 0x00 = 0x1c, and 0x100 - 0x1c = 0xe4. In
    // the third the sum is 0xf0, so the checksum itself is 0x10 and has to be doubled. The last
    // packet names 16 data bytes but has none, which shows that the length argument, not the size
    // byte, decides how much is sent.
    const Case cases[] = {
        // 6 + 2 + 35 + 0 = 43, 256 - 43 = 0xd5.
        {"ACK of identifier 35", {0x06, 0x02, 0x23, 0x00}, {0x10, 0x06, 0x02, 0x23, 0x00, 0xd5, 0x10, 0x03}},
        {"data byte 0x10 doubled, counted once",
         {0x0a, 0x02, 0x10, 0x00},
         {0x10, 0x0a, 0x02, 0x10, 0x10, 0x00, 0xe4, 0x10, 0x03}},
        {"checksum 0x10 doubled", {0x0a, 0x02, 0xe4, 0x00}, {0x10, 0x0a, 0x02, 0xe4, 0x00, 0x10, 0x10, 0x10, 0x03}},
        {"identifier and size 0x10", {0x10, 0x10}, {0x10, 0x10, 0x10, 0x10, 0x10, 0xe0, 0x10, 0x03}},
    };
    for (const Case& c : cases) {
        link.port.written.clear();
        send_packet(c.packet.data(), c.packet.size(), "test");
        EXPECT_EQ(link.port.written, c.frame) << c.what;
        // -1 means that no answer has come yet; an ACK turns it into 1 and a NAK into 0.
        EXPECT_EQ(garmin_link.ack_status, -1) << c.what;
    }
}

TEST_F(GarminLink, AcknowledgementsAreNotKeptForResending) {
    const Bytes command{0x0a, 0x02, 0x07, 0x00};
    send_packet(command.data(), command.size(), "Send Waypoints");
    const Bytes ack_packet{0x06, 0x02, 0x23, 0x00};
    send_packet(ack_packet.data(), ack_packet.size(), "ACK");
    // The copy is the bare packet of identifier, size and data, without framing, stuffing or
    // checksum. If the ACK replaced it, a later silence would repeat the ACK and the command would
    // be lost.
    EXPECT_EQ(Bytes(garmin_link.resend_copy, garmin_link.resend_copy + garmin_link.resend_length), command);
}

TEST_F(GarminLink, ReceiveUnstuffsChecksAcknowledgesAndKeepsTheFrame) {
    // 10 10 inside the data is one 0x10; 10 10 03 does not end the frame.
    link.port.give({0x10, 0x22, 0x03, 0x10, 0x10, 0x03, 0x41, 0x87, 0x10, 0x03});
    // The size byte 3 counts unstuffed data. The checksum does too: 0x22 + 0x03 + 0x10 + 0x03 +
    // 0x41 = 0x79, and 0x100 - 0x79 = 0x87.
    EXPECT_EQ(receive(), -1);
    // The kept frame still has its opening DLE and closing DLE ETX, nine bytes in all; packet_data
    // skips the first three to reach the data.
    EXPECT_EQ(Bytes(garmin_link.frame.bytes(), garmin_link.frame.bytes() + garmin_link.received_length),
              (Bytes{0x10, 0x22, 0x03, 0x10, 0x03, 0x41, 0x87, 0x10, 0x03}));
    EXPECT_EQ(Bytes(packet_data(), packet_data() + packet_data_length()), (Bytes{0x10, 0x03, 0x41}));
    EXPECT_EQ(link.port.written, ack(0x22));
}

TEST_F(GarminLink, AnAckIsNotAcknowledgedButANakIs) {
    link.port.give(ack(0x0a));
    EXPECT_EQ(receive(), -1);
    EXPECT_TRUE(link.port.written.empty());
    EXPECT_EQ(garmin_link.ack_status, 1);

    link.port.give(nak(0x0a));
    EXPECT_EQ(receive(), -1);
    // A NAK is answered like any other packet, with 21 as the identifier being acknowledged.
    // Sending that answer must not put ack_status back to -1, or the sender would miss the
    // refusal.
    EXPECT_EQ(link.port.written, ack(21));
    EXPECT_EQ(garmin_link.ack_status, 0);
}

// A single next_packet call works through all the queued frames, answering each bad one with a
// NAK, until it meets a good one or gives up. The seventh bad frame still gets its NAK before the
// run ends with code 6, and the good frame behind it is never acknowledged.
TEST_F(GarminLink, SixBadFramesAreRefusedAndTheSeventhEndsTheRun) {
    for (int bad : {6, 7}) {
        reset_run_for_test();
        link.port.written.clear();
        link.install();
        for (int i = 0; i < bad; ++i) link.port.give(wire(0x22, {1, 2, 3}, 1));
        link.port.give(wire(0x22, {1, 2, 3}));
        const int code = receive();
        Bytes expected;
        for (int i = 0; i < bad; ++i) {
            const Bytes n = nak(255);  // no download has named the record type yet
            expected.insert(expected.end(), n.begin(), n.end());
        }
        if (bad == 6) {
            EXPECT_EQ(code, -1);
            const Bytes a = ack(0x22);
            expected.insert(expected.end(), a.begin(), a.end());
        } else {
            EXPECT_EQ(code, 6);
        }
        EXPECT_EQ(link.port.written, expected) << bad << " bad frames";
    }
}

TEST_F(GarminLink, ASilentReceiverGetsThreeResendsAndEndsTheRun) {
    const Bytes command{0x0a, 0x02, 0x00, 0x00};
    send_packet(command.data(), command.size(), "Gabort");
    // Drops the first transmission, so that what remains in the port is the resends alone.
    link.port.written.clear();
    EXPECT_EQ(receive(), 5);
    EXPECT_TRUE(link_state.receiver_silent);
    Bytes three;
    const Bytes frame = wire(0x0a, {0x00, 0x00});
    for (int i = 0; i < 3; ++i) three.insert(three.end(), frame.begin(), frame.end());
    EXPECT_EQ(link.port.written, three);
    // One wait follows the original command and one follows each of the three resends, so there
    // are four silences before code 5.
    EXPECT_EQ(link.port.waited_ms, 4 * kSilenceMs);
}

TEST_F(GarminLink, AResendAfterANakRepeatsTheNak) {
    // A bad frame, then silence: the copy kept for re-sending is the NAK.
    link.port.give(wire(0x22, {1}, 1));
    EXPECT_EQ(receive(), 5);
    const Bytes one = nak(255);
    Bytes expected;
    // One NAK answers the bad frame and three more are the resends. Unlike an ACK, a NAK takes the
    // place of the copy kept for resending.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(link.port.written, expected);
}

// A lost device gives the same exit code and flag as a silent one, but without any waiting or
// resending: time waited stays at 0.
TEST_F(GarminLink, ALostDeviceEndsTheRunAtOnce) {
    link.port.give({0x10, 0x22});  // half a frame, then the device is gone
    link.port.lost = true;
    EXPECT_EQ(receive(), 5);
    EXPECT_TRUE(link_state.receiver_silent);
    EXPECT_TRUE(link.port.written.empty());
    EXPECT_EQ(link.port.waited_ms, 0);
}

// With DLE, identifier, size, checksum, DLE and ETX, 248 data bytes make an unstuffed frame of 254
// bytes; one more data byte makes 255 and overflows. The overflow is reported on the error stream
// and next_packet returns, so the run goes on.
TEST_F(GarminLink, TheLargestFrameHolds248DataBytes) {
    link.port.give(wire(0x22, Bytes(248, 0x41)));
    EXPECT_EQ(receive(), -1);
    EXPECT_EQ(packet_data_length(), 248u);

    link.port.written.clear();
    link.port.give(wire(0x22, Bytes(249, 0x41)));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(receive(), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("GPS communication protocol error length:254\n", 0), 0u) << err;
    EXPECT_TRUE(link.port.written.empty()) << "an overflowing frame is not acknowledged";
}

TEST_F(GarminLink, TrafficOutsideTheTablesByLinkProtocolAndPhase) {
    struct Case {
        const char* what;
        int link_protocol;
        bool identifying;
        uint8_t pid;
        int exit_code;        // -1: the run goes on
        const char* message;  // start of the error stream
    };
    // Under L001 an identifier that is not expected is only dumped, while a missing or unknown
    // link protocol, or an identifier outside L002, ends the run with code 7. During
    // identification nothing is reported, whatever the protocol.
    const Case cases[] = {
        {"unknown identifier under L001", 1, false, 0x99, -1, "New Garmin Record ID found: 0x99 (153 dec).  Entire message is:\n"},
        {"unexpected product request under L001", 1, false, 254, -1, " 10   fe   01   00   01   10   03  \n"},
        {"no link protocol after identification", -1, false, 0x22, 7, "Link Protocol Violation, aborting...\n"},
        {"outside the L002 table", 2, false, 34, 7, "Unknown Link Protocol L002, aborting\n"},
        {"unknown link protocol", 3, false, 35, 7, "Unknown Link Protocol L003, aborting\n"},
        {"anything while identifying", -1, true, 0x22, -1, ""},
        {"L002 while identifying", 2, true, 34, -1, ""},
    };
    for (const Case& c : cases) {
        garmin_link.link_protocol = c.link_protocol;
        garmin_link.identifying = c.identifying;
        // Identifier 254 carries a zero byte so that its dump matches the expected text: 0xfe +
        // 0x01 + 0x00 = 0xff, which gives the checksum 01.
        link.port.give(wire(c.pid, {c.pid == 254 ? uint8_t{0} : uint8_t{1}}));
        ::testing::internal::CaptureStderr();
        const int code = receive();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.exit_code) << c.what;
        EXPECT_EQ(err.substr(0, std::string(c.message).size()), c.message) << c.what;
        // The comparison above looks only at the start of the output, so an empty message would
        // match anything; silence needs its own check.
        if (!*c.message) {
            EXPECT_EQ(err, "") << c.what;
        }
    }
}

TEST_F(GarminLink, TheRecordsPacketOfEachLinkProtocolSetsTheCount) {
    struct Case {
        int link_protocol;
        uint8_t pid;
    };
    for (const Case c : {Case{1, 27}, Case{2, 35}}) {
        garmin_link.link_protocol = c.link_protocol;
        garmin_link.identifying = false;
        // Cleared for each case, so that the count left by L001 cannot satisfy the check for L002.
        garmin_link.record_count = 0;
        // The count is little-endian: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
        link.port.give(wire(c.pid, {0x10, 0x27}));  // 10000
        EXPECT_EQ(receive(), -1);
        EXPECT_EQ(garmin_link.record_count, 10000) << "L00" << c.link_protocol;
    }
}

TEST_F(GarminLink, CommandPacketsUseIdentifier11UnderL002) {
    // Identifier 10 also holds before any link protocol is known, since commands can be sent that
    // early.
    EXPECT_EQ(command_packet_id(), 10);
    garmin_link.link_protocol = 1;
    EXPECT_EQ(command_packet_id(), 10);
    garmin_link.link_protocol = 2;
    EXPECT_EQ(command_packet_id(), 11);
}

}  // namespace
}  // namespace tesk
