/*
 * Runs get_waypoints against packets queued in an in-memory port and checks the error text and the
 * number of waypoints stored. The fixture fills in the link protocol and the waypoint protocols
 * directly, so no identification exchange is needed. Each case queues the receiver's whole side of
 * the transfer before the call, starting with the ACK of the request. The waypoint store, link
 * state and transfer session are globals, which is why they are set up or reset around the test.
 */
#include "garmin/garmin_transfers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "garmin/garmin_bytes.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_records.h"
#include "garmin/garmin_wire.h"
#include "garmin/identify.h"
#include "store/stores.h"
#include "support/memory_port.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using test::ack;
using test::frame_pid;
using test::wire;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The fields must be appended in this order, since the record has no tags and a reader finds each
// field by its position. The ident is padded to 6 characters and the blank comment to 40.
std::vector<uint8_t> d103(const std::string& ident) {
    garmin_test::Bytes b;
    b.padded(ident, 6).position(garmin_test::kLat45, garmin_test::kLonMinus90).zeros(4).padded("", 40).u8(18).u8(1);
    return b.data;
}

// The count goes low byte first, so 3 becomes 03 00.
std::vector<uint8_t> records(uint16_t count) { return {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}; }

class GarminDownload : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        link.install();
        setenv("TESK_NOW", "946728000", 1);
        garmin_link.link_protocol = 1;
        garmin_link.identifying = false;
        garmin_identity.protocols.waypoint_transfer = 100;
        garmin_identity.protocols.waypoint_data = 103;
        garmin_transfer.session = &test_session();  // as the receiver word sets it
    }
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise carry over into later
        // tests.
        unsetenv("TESK_NOW");
        reset_run_for_test();
    }

    MemoryLink link;
};

// What the receiver sends after acknowledging the request decides what the
// download reports; what arrived stays in the store in every case.
TEST_F(GarminDownload, TheReceiversPacketsAgainstItsRecordsCount) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> packets;  // after the acknowledgement of the request
        const char* message;                        // on the error stream ("" none)
        long stored;
    };
    // Packet 27 announces the count, 35 carries a waypoint and 12 ends the transfer. The end
    // repeats the command code of the request, 7 for waypoints, so an end with 6 doesn't count. A
    // waypoint that arrives in place of the end or of the count is still stored, which gives 2 and
    // 1 in those cases.
    const Case cases[] = {
        {"two records and the end",
         {wire(27, records(2)), wire(35, d103("ONE")), wire(35, d103("TWO")), wire(12, {7, 0})}, "", 2},
        {"an end of another transfer",
         {wire(27, records(1)), wire(35, d103("ONE")), wire(12, {6, 0})}, "No Waypoint EOF received\n", 1},
        {"a record where the end belongs",
         {wire(27, records(1)), wire(35, d103("ONE")), wire(35, d103("TWO"))}, "No Waypoint EOF received\n", 2},
        {"fewer records than announced",
         {wire(27, records(3)), wire(35, d103("ONE")), wire(12, {7, 0})},
         "\nThe receiver announced 3 records and sent 1\n", 1},
        {"no records", {wire(27, records(0)), wire(12, {7, 0})}, "GPS: No Waypoint records to send\n", 0},
        {"no Records packet", {wire(35, d103("ONE"))}, "Error getting number of records to receive...aborting\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so waypoints from the previous case would add to this one's
        // count.
        stores.waypoints.clear();
        link.port.give(ack(10));
        for (const auto& p : c.packets) link.port.give(p);
        CaptureStderr();
        get_waypoints();
        const std::string err = GetCapturedStderr();
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            // Only the complaints that contain "No " are ruled out here; other text on the error
            // stream doesn't fail the case.
            EXPECT_EQ(err.find("No "), std::string::npos) << err;
        }
        EXPECT_EQ(stores.waypoint_count(), c.stored);
        // This holds after every case, including those where no waypoint record arrived.
        EXPECT_EQ(garmin_link.expected_pid, 35);  // a NAK names the waypoint record
    }
    // The request went out with the A010 code for waypoints.
    EXPECT_EQ(link.port.writes.front(), wire(10, {7, 0}));
}

}  // namespace
}  // namespace tesk
