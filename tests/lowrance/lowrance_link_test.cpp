/*
 * Tests the exchange of one command and its answer over a fake serial port: sending, waiting,
 * re-sending, pairing the answer with its command, and the trace log. send_lowr_frame and
 * receive_lowr_answer only report what happened, while lowr_exchange above them re-sends, passes
 * the answer on to be handled, and ends the run or returns. Outcomes are read from the fixture's
 * list of commands, the port's count of waited milliseconds, and the shared link_state, lowr_state
 * and current.
 */
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/run_state.h"
#include "base/settings.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_unit_fixture.h"
#include "serial/link_state.h"
#include "support/test_session.h"

namespace tesk {
namespace {

TEST(LowrLink, SilenceEndsAfterTheWaitPeriodsEvenBehindAnEchoingCable) {
    struct Case {
        const char* what;
        int divisor;
        bool echo;
        bool fatal;
        std::size_t frames_sent;
        int64_t waited_ms;
        int exit_code;
    };
    // Login: one 1-second wait, no re-send, back to the caller. Later
    // commands: re-sent at 3 and 6 seconds, given up at 9.
    const Case cases[] = {
        {"login", 3, false, false, 1, 1000, -1},
        {"command", 1, false, true, 3, 9000, 5},
        {"command, echoing cable", 1, true, true, 3, 9000, 5},
        {"login, echoing cable", 3, true, false, 1, 1000, -1},
    };
    // No answer callback is installed, so the unit stays silent. The wait period is 3 seconds
    // divided by resend_divisor, which gives the login's 1 second. An echo must not count as a
    // sign of life, so the echoing cases expect the same frames and times. Exit code -1 means the
    // call returned.
    for (const Case& c : cases) {
        LowrUnitFixture unit;
        unit.echo = c.echo;
        lowr_link.resend_divisor = c.divisor;
        const int code = exit_code_of([&] { lowr_exchange(current, stores, kGetLowrID, {}, "GetLowrID", c.fatal); });
        EXPECT_EQ(code, c.exit_code) << c.what;
        EXPECT_EQ(unit.commands.size(), c.frames_sent) << c.what;
        EXPECT_EQ(unit.link.port.waited_ms, c.waited_ms) << c.what;
        EXPECT_TRUE(link_state.receiver_silent) << c.what;
    }
}

// Unlike silence, a lost device ends the run with code 5 even when the exchange is not fatal, and
// nothing is waited for or sent again.
TEST(LowrLink, LostDeviceEndsTheRunAtOnce) {
    for (const bool fatal : {true, false}) {
        LowrUnitFixture unit;
        unit.link.port.lost = true;
        lowr_link.resend_divisor = fatal ? 1 : 3;
        EXPECT_EQ(exit_code_of([&] { lowr_exchange(current, stores, kGetLowrIDLogin, {}, "GetLowrIDLogin", fatal); }),
                  5);
        EXPECT_EQ(unit.link.port.waited_ms, 0);
        EXPECT_EQ(unit.commands.size(), 1u);
    }
}

// The link itself ends nothing: silence and a lost device come back as
// what happened, and the exchange above it decides.
TEST(LowrLink, ReceiveHandsUpFailuresWithoutEndingTheRun) {
    for (const bool lost : {false, true}) {
        LowrUnitFixture unit;
        unit.link.port.lost = lost;
        send_lowr_frame(kGetLowrID, {}, "GetLowrID");
        LowrAnswer answer;
        // Starts as a value that neither case expects, so a call that fails to set it cannot pass.
        LowrReceive got = LowrReceive::answer;
        EXPECT_EQ(exit_code_of([&] { got = receive_lowr_answer(answer); }), -1);
        EXPECT_EQ(got, lost ? LowrReceive::lost : LowrReceive::silent);
        EXPECT_TRUE(link_state.receiver_silent);
        EXPECT_TRUE(answer.data.empty());
    }
}

Bytes waypoint_answer(uint16_t slot, const char* name) {
    Bytes d{0};
    append_le16(d, slot);
    d.push_back(1);
    d.push_back(0);
    append_le32(d, 0);
    append_le32(d, 0);
    for (int i = 0; i < 13; ++i) d.push_back(static_cast<uint8_t>(i < static_cast<int>(std::strlen(name)) ? name[i] : 0));
    append_le32(d, 0);
    return LowrUnitFixture::reply(kGetLowrWPT, d);
}

// Returns the name that handling the answer left in current.ident. The field is cleared first, so
// a name from an earlier fetch cannot pass for a new one; an empty result means no name was set.
std::string fetch_waypoint(uint16_t slot) {
    current.ident.clear();
    Bytes data;
    append_le16(data, slot);
    lowr_exchange(current, stores, kGetLowrWPT, data, "GetLowrWPT");
    return current.ident;
}

// The second copy for slot 0 carries the very code the request for slot 1 expects, so the code
// alone cannot tell them apart; if it were taken, the second fetch would return ZERO. The late
// login answer has a different code and is passed over as unpaired.
TEST(LowrLink, RepeatedAndLateAnswersAreNotTakenForTheNextCommand) {
    LowrUnitFixture unit;
    // The unit answers each waypoint request twice, as a unit does that
    // answered a command and its re-send; a late login answer waits in front
    // of the identification's answer.
    unit.answer = [](const LowrCommandSeen& c) -> std::optional<Bytes> {
        if (c.code == kGetLowrWPT) {
            const uint16_t slot = lowr_slot_of(c.data);
            Bytes twice = waypoint_answer(slot, slot == 0 ? "ZERO" : "ONE");
            const Bytes again = twice;
            twice.insert(twice.end(), again.begin(), again.end());
            return twice;
        }
        if (c.code == kGetLowrID) {
            Bytes late = LowrUnitFixture::reply(kGetLowrIDLogin, {0});
            const Bytes id = LowrUnitFixture::reply(kGetLowrID, Bytes(26, 0));
            late.insert(late.end(), id.begin(), id.end());
            return late;
        }
        return std::nullopt;
    };
    EXPECT_EQ(fetch_waypoint(0), "ZERO");
    EXPECT_EQ(fetch_waypoint(1), "ONE");
    lowr_exchange(current, stores, kGetLowrID, {}, "GetLowrID");
    EXPECT_TRUE(lowr_state.id_received);
    EXPECT_EQ(unit.commands.size(), 3u);  // nothing re-sent
}

TEST(LowrLink, EchoIsSkippedByItsLengthNotSearchedFor5581) {
    LowrUnitFixture unit;
    unit.echo = true;
    unit.answer = [](const LowrCommandSeen& c) -> std::optional<Bytes> {
        return waypoint_answer(lowr_slot_of(c.data), "FAR");
    };
    EXPECT_EQ(fetch_waypoint(33109), "FAR");  // 33109 is 55 81 on the line
    EXPECT_EQ(unit.commands.size(), 1u);
}

TEST(LowrLink, AnAnswerCutShortIsDroppedAndTheCommandSentAgain) {
    LowrUnitFixture unit;
    int asked = 0;
    unit.answer = [&](const LowrCommandSeen& c) -> std::optional<Bytes> {
        Bytes a = waypoint_answer(lowr_slot_of(c.data), "WHOLE");
        // The whole frame is 39 bytes: header, 30 data bytes and sum. Twenty leave 12 data bytes,
        // so the parser is still inside the answer when the 3-second wait runs out. That fragment
        // must be dropped before the second answer arrives, or the two would be joined.
        if (++asked == 1) a.resize(20);  // the line stops in the middle of the data
        return a;
    };
    EXPECT_EQ(fetch_waypoint(9), "WHOLE");
    EXPECT_EQ(unit.commands.size(), 2u);
    EXPECT_EQ(unit.link.port.waited_ms, 3000);
}

TEST(LowrLink, BadHeaderSumIsReportedOnceAndTheAnswerStillUsed) {
    LowrUnitFixture unit;
    unit.answer = [](const LowrCommandSeen& c) -> std::optional<Bytes> {
        Bytes a = waypoint_answer(lowr_slot_of(c.data), "ODD");
        // The sum byte goes from 86 to 96, so the header adds up to 16 instead of 0, the number
        // shown in the message.
        a[7] = static_cast<uint8_t>(a[7] + 0x10);
        return a;
    };
    testing::internal::CaptureStderr();
    const std::string ident = fetch_waypoint(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ident, "ODD");
    EXPECT_EQ(err, "Bad Lowrance Header: sum:16\n  55  81  83  03  1e  00  00  96  \n");
}

// The stream was last written to, so it must be flushed and rewound before it can be read. The int
// keeps EOF apart from a byte of FF.
std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(LowrLink, TraceRecordsEveryFrameByteForByte) {
    struct Case {
        bool decimal;
        const char* expected;
    };
    // Slot 65 is 41 hex, the letter A, which shows how printable bytes get their character
    // appended. Data is broken after 16 bytes: the 30 data bytes and the sum fill one line of 16
    // and one of 15. The echo appears by its header alone; its data is not logged.
    const Case cases[] = {
        {false,
         "Sending header for: GetLowrWPT\r\n"
         " 55U  81   03   03   02   00   00   22\" \r\n"
         "Sending: GetLowrWPT\r\n"
         " 41A  00   bf  \r\n"
         "Received (and skipped): Header\r\n"
         " 55U  81   03   03   02   00   00   22\" \r\n"
         "Received: Header\r\n"
         " 55U  81   83   03   1e   00   00   86  \r\n"
         "Received:\r\n"
         " 00   41A  00   01   00   00   00   00   00   00   00   00   00   58X  00   00  \r\n"
         " 00   00   00   00   00   00   00   00   00   00   00   00   00   00   66f \r\n"},
        {true,
         "Sending header for: GetLowrWPT\r\n"
         " 85U 129    3    3    2    0    0   34\" \r\n"
         "Sending: GetLowrWPT\r\n"
         " 65A   0  191  \r\n"
         "Received (and skipped): Header\r\n"
         " 85U 129    3    3    2    0    0   34\" \r\n"
         "Received: Header\r\n"
         " 85U 129  131    3   30    0    0  134  \r\n"
         "Received:\r\n"
         "  0   65A   0    1    0    0    0    0    0    0    0    0    0   88X   0    0  \r\n"
         "  0    0    0    0    0    0    0    0    0    0    0    0    0    0  102f \r\n"},
    };
    for (const Case& c : cases) {
        LowrUnitFixture unit;
        unit.echo = true;
        unit.answer = [](const LowrCommandSeen& cmd) -> std::optional<Bytes> {
            return waypoint_answer(lowr_slot_of(cmd.data), "X");
        };
        settings.log_decimal = c.decimal;
        // tmpfile opens in binary mode, so the \r\n endings are read back exactly as they were
        // written.
        run.log_file = std::tmpfile();
        fetch_waypoint(65);
        EXPECT_EQ(read_all(run.log_file), c.expected) << c.decimal;
    }
}

}  // namespace
}  // namespace tesk
