// Identification against a scripted receiver in memory: the exchange itself,
// the protocols taken from a protocol array, and the built-in table by
// product and software version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin/identify.h"
#include "garmin_wire.h"
#include "serial/link_state.h"
#include "support/memory_port.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using test::ack;
using test::frame_pid;
using test::nak;
using test::wire;
using Bytes = std::vector<uint8_t>;

// Identifier and version go out low byte first, then each string with a closing zero byte. Version
// 361 is 0x0169 and is sent as 0x69, 0x01. The frame holds its length in one byte, so the data
// must stay below 256 bytes.
Bytes product_data(int id, int version, const std::vector<std::string>& strings) {
    Bytes data{static_cast<uint8_t>(id & 0xff), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(version & 0xff),
               static_cast<uint8_t>(version >> 8)};
    for (const std::string& s : strings) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    return wire(255, data);
}

// An entry is one letter followed by decimal digits: "A010" becomes 'A', 10, 0 and "D103" becomes
// 'D', 103, 0. Entries keep their order, which carries meaning, since a data type belongs to the
// transfer protocol listed before it. An entry without digits makes std::stoi throw.
Bytes protocol_array(const std::vector<std::string>& entries) {
    Bytes data;
    for (const std::string& e : entries) {
        const int n = std::stoi(e.substr(1));
        data.push_back(static_cast<uint8_t>(e[0]));
        data.push_back(static_cast<uint8_t>(n & 0xff));
        data.push_back(static_cast<uint8_t>(n >> 8));
    }
    return wire(253, data);
}

// A receiver that acknowledges every packet of the host and answers the
// product request with its product data and, when it has one, its protocol
// array. With refuse_first_request the first product request gets a NAK.
struct ScriptedReceiver {
    int product_id = 77;
    int version = 361;
    std::vector<std::string> strings{"GPS 12 Software Version 3.61"};
    std::vector<std::string> protocols;  // empty: no protocol array
    bool refuse_first_request = false;
    int product_requests = 0;

    // The hook keeps a pointer to this object and reads the fields at each write, not when it is
    // attached. Tests can therefore change the product, version or strings after SetUp, but the
    // receiver must outlive the use of the port.
    void attach(MemoryPort& port) {
        port.on_write = [this](MemoryPort& p, const Bytes& frame) {
            const uint8_t pid = frame_pid(frame);
            // Packet 6 is the host's own acknowledgement; acknowledging it in turn would break the
            // exchange.
            if (pid == 6) return;
            // The counter moves only when refusal is switched on and the packet is a product
            // request. The first request sees 0 and gets a NAK, the second sees 1 and is served.
            if (pid == 254 && refuse_first_request && product_requests++ == 0) {
                p.give(nak(pid));
                return;
            }
            // The acknowledgement is queued ahead of the data, since the host has to see its
            // request accepted before the reply to it.
            p.give(ack(pid));
            if (pid == 254) {
                p.give(product_data(product_id, version, strings));
                if (!protocols.empty()) p.give(protocol_array(protocols));
            }
        };
    }
};

class Identification : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        link.install();
        receiver.attach(link.port);
    }
    void TearDown() override { reset_run_for_test(); }

    // Gives -1 when the identification returns normally, otherwise the exit code it ended the run
    // with.
    int identify() { return exit_code_of(identify_garmin); }

    // The identifiers of the host's frames, acknowledgements left out.
    std::vector<int> requests() const {
        std::vector<int> pids;
        for (const Bytes& w : link.port.writes)
            if (frame_pid(w) != 6) pids.push_back(frame_pid(w));
        return pids;
    }

    MemoryLink link;
    ScriptedReceiver receiver;
};

TEST_F(Identification, AbortThenProductRequestThenProductData) {
    // These strings try the clean-up: the blanks around the first are trimmed for the description,
    // and the empty second one does not show up among the further strings.
    receiver.strings = {"  GPS 12XL Software Version 4.58  ", "", "VERBMAP Americas", "Autoroute"};
    EXPECT_EQ(identify(), -1);
    EXPECT_EQ(link.port.writes.front(), wire(10, {0, 0}));  // abort transfer, A010 code 0
    EXPECT_EQ(requests(), (std::vector<int>{10, 254}));
    EXPECT_TRUE(link_state.receiver_identified);
    EXPECT_FALSE(garmin_link.identifying);
    const ProductInfo& p = garmin_identity.product;
    EXPECT_EQ(p.product_id, 77);
    EXPECT_EQ(p.software_version, 361);
    EXPECT_EQ(p.description, "GPS 12XL Software Version 4.58");
    EXPECT_EQ(p.further_strings, (std::vector<std::string>{"VERBMAP Americas", "Autoroute"}));
    EXPECT_EQ(p.product_family, 1);
    // Without an array the receiver's one chance was the 300 ms pause.
    EXPECT_EQ(link.port.waited_ms, 300);
}

TEST_F(Identification, AProductRequestWithoutAckIsSentOnceMore) {
    receiver.refuse_first_request = true;
    EXPECT_EQ(identify(), -1);
    // Only the refused request is repeated; the abort before it is not sent again.
    EXPECT_EQ(requests(), (std::vector<int>{10, 254, 254}));
    EXPECT_EQ(garmin_identity.product.product_id, 77);
}

TEST_F(Identification, ASecondIdentificationIsSkipped) {
    EXPECT_EQ(identify(), -1);
    // The count takes in acknowledgements as well, so an equal count afterwards means that not a
    // single frame was written.
    const std::size_t writes = link.port.writes.size();
    open_garmin_device();
    EXPECT_EQ(link.port.writes.size(), writes);
}

TEST_F(Identification, TheProtocolArrayChoosesTheDataTypes) {
    receiver.product_id = 9999;  // in no table: the array alone decides
    // The entries are read in sequence. After A201, D202 becomes the route header and D109 the
    // route waypoint. With no A400 in the list, the proximity transfer stays at -1, which stands
    // for not supported.
    receiver.protocols = {"P000", "L001", "A010", "A100", "D103", "A201", "D202", "D109", "D210", "A301",
                          "D310", "D301", "A500", "D501", "A600", "D600", "A700", "D700", "A800", "D800"};
    EXPECT_EQ(identify(), -1);
    const ProtocolSet& p = garmin_identity.protocols;
    EXPECT_TRUE(p.from_protocol_array);
    EXPECT_EQ(p.physical, 0);
    EXPECT_EQ(garmin_link.link_protocol, 1);
    EXPECT_EQ(p.command, 10);
    EXPECT_EQ(p.waypoint_transfer, 100);
    EXPECT_EQ(p.waypoint_data, 103);
    EXPECT_EQ(p.route_transfer, 201);
    EXPECT_EQ(p.route_header, 202);
    EXPECT_EQ(p.route_waypoint, 109);
    EXPECT_EQ(p.track_transfer, 301);
    EXPECT_EQ(p.track_data, 310);  // the first data type after A301; D210 and D301 are ignored
    EXPECT_EQ(p.proximity_transfer, -1);
    EXPECT_EQ(p.almanac_data, 501);
    EXPECT_EQ(p.date_time_data, 600);
    EXPECT_EQ(p.position_data, 700);
    EXPECT_EQ(p.pvt_transfer, 800);
    EXPECT_EQ(p.pvt_data, 800);
    EXPECT_EQ(command_code(GarminCommand::send_waypoints), 7u);
    EXPECT_EQ(garmin_identity.records_pid, 27);
    // The array came at once: no pause waited out.
    EXPECT_EQ(link.port.waited_ms, 0);
}

TEST_F(Identification, AnL002ArrayReceiverIsAskedInItsOwnProtocol) {
    // The same waypoint request has another code here: under L002 and A011 it is 21 in packet 11,
    // where A010 uses 7 in packet 10. The packet that announces the record count changes too, from
    // 27 to 35.
    receiver.protocols = {"P000", "L002", "A011", "A100", "D150"};
    EXPECT_EQ(identify(), -1);
    EXPECT_EQ(command_packet_id(), 11);
    EXPECT_EQ(command_code(GarminCommand::send_waypoints), 21u);
    EXPECT_EQ(garmin_identity.records_pid, 35);
}

TEST_F(Identification, TheTableByProductAndVersion) {
    struct Case {
        int product, version;
        int link, waypoint_data, route_header, proximity_transfer, proximity_data, almanac_data;
    };
    // Rows for one product show where its protocols change with the version. Product 29 moves from
    // D101 to D102, and from route header 201 to 200, between 399 and 400. Product 77 has no
    // proximity transfer at 355 but has one at both 349 and 361, so a later version does not
    // simply add to an earlier one.
    const Case cases[] = {
        {77, 300, 1, 100, 201, 400, 400, 501}, {77, 349, 1, 103, 201, 400, 403, 501},
        {77, 355, 1, 103, 201, -1, -1, 501},   {77, 361, 1, 103, 201, 400, 403, 501},
        {29, 399, 1, 101, 201, 400, 101, 500}, {29, 400, 1, 102, 200, 400, 102, 500},
        {36, 299, 1, 152, 201, 400, 152, 500}, {36, 300, 1, 152, 201, -1, -1, 500},
        {64, 100, 2, 150, 201, 400, 450, 551}, {106, 0, 1, 103, 201, 400, 403, 501},
    };
    for (const Case& c : cases) {
        reset_run_for_test();
        link.install();
        // The receiver offers no protocol array in this test, so product and version alone pick
        // the protocols.
        receiver.product_id = c.product;
        receiver.version = c.version;
        const std::string what = std::to_string(c.product) + " at " + std::to_string(c.version);
        ASSERT_EQ(identify(), -1) << what;
        const ProtocolSet& p = garmin_identity.protocols;
        EXPECT_FALSE(p.from_protocol_array) << what;
        EXPECT_EQ(garmin_link.link_protocol, c.link) << what;
        EXPECT_EQ(p.waypoint_data, c.waypoint_data) << what;
        EXPECT_EQ(p.route_header, c.route_header) << what;
        EXPECT_EQ(p.proximity_transfer, c.proximity_transfer) << what;
        EXPECT_EQ(p.proximity_data, c.proximity_data) << what;
        EXPECT_EQ(p.almanac_data, c.almanac_data) << what;
        // The remaining values are the same for every row, so they are checked here and not
        // carried in the table.
        EXPECT_EQ(p.physical, 0) << what;
        EXPECT_EQ(p.waypoint_transfer, 100) << what;
        EXPECT_EQ(p.date_time_data, 600) << what;
        EXPECT_EQ(p.pvt_transfer, -1) << what;
    }
}

TEST_F(Identification, TableReceiversGetTheRequestCodesOfTheirCommandProtocol) {
    struct Case {
        int product;
        uint8_t command_pid;
        unsigned waypoints, proximity, routes, power_off;
        uint8_t records_pid;
    };
    // Under L002/A011 the command identifier is 11 and the proximity request 17.
    for (const Case& c : {Case{77, 10, 7, 3, 4, 8, 27}, Case{20, 11, 21, 17, 8, 26, 35}}) {
        reset_run_for_test();
        link.install();
        receiver.product_id = c.product;
        ASSERT_EQ(identify(), -1) << c.product;
        EXPECT_EQ(command_packet_id(), c.command_pid) << c.product;
        EXPECT_EQ(command_code(GarminCommand::send_waypoints), c.waypoints) << c.product;
        EXPECT_EQ(command_code(GarminCommand::send_proximity), c.proximity) << c.product;
        EXPECT_EQ(command_code(GarminCommand::send_routes), c.routes) << c.product;
        EXPECT_EQ(command_code(GarminCommand::power_off), c.power_off) << c.product;
        EXPECT_EQ(garmin_identity.records_pid, c.records_pid) << c.product;
    }
}

TEST_F(Identification, AnUnknownReceiverWithoutProtocolArrayEndsTheRun) {
    // A low and a high version are tried, to show that an unlisted product is refused whatever its
    // version.
    for (int version : {100, 500}) {
        reset_run_for_test();
        link.install();
        receiver.product_id = 9999;
        receiver.version = version;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(identify(), 10);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "No Protocol Array and Protocol not in Table\n  program can't continue.\n");
    }
}

TEST_F(Identification, ASecondProductDataPacketIsIgnored) {
    EXPECT_EQ(identify(), -1);
    garmin_link.identifying = false;
    // This packet comes without a request from the host. Product 20 is one the table knows, so a
    // second packet that was taken up would show as a changed identifier.
    link.port.give(product_data(20, 100, {"Other"}));
    next_packet();
    EXPECT_EQ(garmin_identity.product.product_id, 77);
}

}  // namespace
}  // namespace tesk
