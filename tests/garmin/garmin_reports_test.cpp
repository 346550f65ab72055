// The report exchanges against a scripted receiver in memory: what goes out
// on the wire, and what a receiver's short or odd packets lead to.
#include "garmin/garmin_reports.h"
#include "support/test_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "garmin/garmin_link.h"
#include "garmin/identify.h"
#include "garmin_wire.h"
#include "serial/link_state.h"
#include "support/memory_port.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using test::ack;
using test::frame_pid;
using test::wire;
using Bytes = std::vector<uint8_t>;

// A receiver that acknowledges every packet and answers command codes with
// the frames given for them.
struct ScriptedReceiver {
    // A code with no entry gets only the ACK, because the lookup in attach then adds an empty list
    // for it.
    std::map<int, std::vector<Bytes>> answers;  // command code -> frames after the ACK

    void attach(MemoryPort& port) {
        // The handler keeps a pointer to this object, so the receiver must stay alive and in place
        // while the port is written to. It also reads answers at the time of each write, so a test
        // can fill them in after SetUp.
        port.on_write = [this](MemoryPort& p, const Bytes& frame) {
            const uint8_t pid = frame_pid(frame);
            // Packet 6 is the host's own ACK. Answering it would put an ACK for an ACK in front of
            // the frames the host waits for.
            if (pid == 6) return;
            p.give(ack(pid));
            // Byte 3 is the first data byte, after the lead byte, packet id and size. It is the
            // low byte of the command code, which is enough for codes below 256.
            if (pid == 10 && frame.size() > 4) {
                for (const Bytes& answer : answers[frame[3]]) p.give(answer);
            }
        };
    }
};

Bytes pvt_data() {
    Bytes d(64, 0);
    const float altitude = 100.0f;
    // The altitude opens the record, so it is also the first field of the printed line.
    std::memcpy(&d[0], &altitude, 4);
    d[16] = 3;  // fix type
    return d;
}

class GarminReports : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the set-up, so each test starts from the same run state. The
        // identification results are then filled in by hand, and the lists of sent commands hold
        // no identification traffic.
        reset_run_for_test();
        link.install();
        receiver.attach(link.port);
        // An identified L001 receiver with PVT.
        link_state.receiver_identified = true;
        garmin_link.identifying = false;
        garmin_link.link_protocol = 1;
        garmin_identity.product.product_id = 72;
        garmin_identity.product.description = "GPS III";
        garmin_identity.protocols.pvt_transfer = 800;
        garmin_identity.protocols.almanac_data = 501;
    }
    void TearDown() override { reset_run_for_test(); }

    // Command codes the host sent, in order.
    std::vector<int> commands() const {
        // Everything but command packets is skipped, so the ACKs the host sends for received
        // frames don't show up in the result.
        std::vector<int> codes;
        for (const Bytes& w : link.port.writes)
            if (frame_pid(w) == 10 && w.size() > 4) codes.push_back(w[3]);
        return codes;
    }

    MemoryLink link;
    ScriptedReceiver receiver;
};

TEST_F(GarminReports, ShortPvtRecordsAreReportedNotPrinted) {
    // Both records follow the single start command 49. The 20-byte one must lead only to a
    // message, and the full one to the only output line; command 50 then ends the stream.
    receiver.answers[49] = {wire(51, Bytes(20, 0)), wire(51, pvt_data())};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_pvt(test_session(), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "100.000000,0.000000,0.000000,0.000000,3,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
                   "0.000000,0,0\n");
    EXPECT_EQ(err, "PVT record of 20 bytes is too short (64 needed); ignored\n");
    EXPECT_EQ(commands(), (std::vector<int> {49, 50}));
}

TEST_F(GarminReports, DisplayOfZeroWidthIsAbortedAndNotWritten) {
    Bytes header(18, 0);
    header[16] = 100;  // 0 x 100
    receiver.answers[32] = {wire(69, header)};
    run.current_output_name = (std::filesystem::temp_directory_path() / "tesk_zero_width.bmp").string();
    // A file left by an earlier run would make the check for a missing file fail.
    std::filesystem::remove(run.current_output_name);
    testing::internal::CaptureStderr();
    capture_garmin_display();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("0 x 100"), std::string::npos) << err;
    EXPECT_EQ(commands(), (std::vector<int> {32, 0}));  // the display request, then an abort
    EXPECT_FALSE(std::filesystem::exists(run.current_output_name));
    EXPECT_TRUE(run.write_failed);
}

TEST_F(GarminReports, ShortDisplayLineLeavesNoFile) {
    Bytes header(18, 0);
    header[14] = 16;  // 16 x 2
    header[16] = 2;
    Bytes line0 = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes line1 = {1, 0, 4, 0, 0, 0, 0xFF, 0xFF};  // two pixel bytes of four
    receiver.answers[32] = {wire(69, header), wire(69, line0), wire(69, line1)};
    run.current_output_name = (std::filesystem::temp_directory_path() / "tesk_short_line.bmp").string();
    std::filesystem::remove(run.current_output_name);
    testing::internal::CaptureStderr();
    capture_garmin_display();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Display line packet of 8 bytes is too short for a line of 16 pixels"), std::string::npos)
        << err;
    EXPECT_NE(err.find("1 of 2 lines received"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(run.current_output_name));
    EXPECT_TRUE(run.write_failed);
}

}  // namespace
}  // namespace tesk
