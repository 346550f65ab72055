// The Garmin packets over USB: a scripted unit behind the transport answers
// the session start, the identification and a download the way a unit on
// the bus does (small packets on the interrupt pipe, the rest on bulk after
// Data Available), and plays the faults of a USB unit.
#include "garmin/garmin_usb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "garmin/garmin_bytes.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_records.h"
#include "garmin/garmin_transfers.h"
#include "garmin/identify.h"
#include "store/stores.h"
#include "support/fake_usb_transport.h"
#include "support/memory_port.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

using test::FakeUsbTransport;
using test::usb_packet;
using Bytes = std::vector<uint8_t>;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr UsbPipe kIrq = UsbPipe::interrupt_in;
constexpr UsbPipe kBulk = UsbPipe::bulk_in;

Bytes app(uint16_t id, Bytes data) { return usb_packet(kUsbApplicationLayer, id, std::move(data)); }

// The fields go out in wire order: the ident padded to 6 bytes, the position, 4 zero bytes, an
// empty text padded to 40 and two single bytes. Records built here share one position and differ
// only in their ident.
Bytes d103(const std::string& ident) {
    garmin_test::Bytes b;
    b.padded(ident, 6).position(garmin_test::kLat45, garmin_test::kLonMinus90).zeros(4).padded("", 40).u8(18).u8(1);
    return b.data;
}

// A GPSMAP 60-like unit: L001, A010, A100 with D103.
class UsbUnit : public FakeUsbTransport {
public:
    bool answer_session = true;
    bool bulk_never_comes = false;   // announces data on bulk and sends none
    bool cut_product_data = false;   // the product data arrives short
    long unplug_after_waypoints = -1;

    // The base class takes the write first. Unless it reports ok and the bytes parse as a packet
    // header, its status goes back with no reply queued, so a scripted write failure also leaves
    // the host without an answer.
    UsbStatus write(const uint8_t* bytes, std::size_t count, int timeout) override {
        const UsbStatus status = FakeUsbTransport::write(bytes, count, timeout);
        UsbHeader h;
        if (status != UsbStatus::ok || !read_usb_header(bytes, count, h)) return status;
        const uint8_t* data = bytes + kUsbHeaderSize;
        if (h.type == kUsbProtocolLayer && h.id == kUsbStartSession) {
            if (answer_session) give(kIrq, usb_packet(kUsbProtocolLayer, kUsbSessionStarted, {0x39, 0x30, 0, 0}));
        } else if (h.type == kUsbApplicationLayer && h.id == 254) {
            // Product and version are little-endian 16-bit values: 0x29, 0x01 is 0x0129 = 297, the
            // product identifier the download test expects.
            Bytes product = {0x29, 0x01, 0x68, 0x01};
            for (char c : std::string("GPSMAP 60 Software Version 3.60")) product.push_back(static_cast<uint8_t>(c));
            product.push_back(0);
            Bytes array;
            // An entry is three bytes, the tag and then the number with its low byte first, so
            // {'D', 103} becomes 'D', 103, 0.
            for (auto [tag, n] : std::vector<std::pair<char, int>>{{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 103}})
                array.insert(array.end(), {static_cast<uint8_t>(tag), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
            Bytes whole = app(255, product);
            // The cut is made after the header was written, so the header still gives the full
            // size while the last 5 bytes, "3.60" and its zero byte, are gone. The protocol array
            // follows as a packet of its own and stays whole.
            if (cut_product_data) whole.resize(whole.size() - 5);
            on_bulk({whole, app(253, array)});
        } else if (h.type == kUsbApplicationLayer && h.id == 10 && h.size == 2 && data[0] == 7) {
            // The abort also travels as packet 10, so the command code has to be looked at too; an
            // abort gets no reply. The size is tested before data[0] is read, which keeps the read
            // inside the packet body.
            if (unplug_after_waypoints >= 0) {
                // Three records are announced, but only the requested number is queued and no
                // closing packet 12 follows. With a value of 1 the host can get W0 and then finds
                // the unit gone, although the request itself was still written with status ok.
                give(kIrq, app(27, {3, 0}));
                for (long i = 0; i < unplug_after_waypoints; ++i) give(kIrq, app(35, d103("W" + std::to_string(i))));
                unplugged = true;
                return status;
            }
            // The announced count of 2 matches the two waypoints, and the closing packet 12
            // carries the 7 of the command it completes.
            on_bulk({app(27, {2, 0}), app(35, d103("ONE")), app(35, d103("TWO")), app(12, {7, 0})});
        }
        return status;
    }

private:
    // The announcement goes on the interrupt pipe before anything is on bulk, because that is what
    // sends the host to the bulk pipe. The empty transfer at the end marks the batch as finished.
    void on_bulk(const std::vector<Bytes>& packets) {
        give(kIrq, usb_packet(kUsbProtocolLayer, kUsbDataAvailable));
        if (bulk_never_comes) return;
        for (const Bytes& p : packets) give(kBulk, p);
        give(kBulk, {});
    }
};

class GarminUsb : public ::testing::Test {
protected:
    // The code under test works on global state, so each test starts from a reset and leaves one
    // behind. The transport is handed over as a pointer to the fixture's own unit, which must stay
    // alive while it is in use.
    void SetUp() override {
        reset_run_for_test();
        link.install();
        set_garmin_usb_transport(&unit);
        garmin_transfer.session = &test_session();  // as the receiver word sets it
    }
    void TearDown() override { reset_run_for_test(); }

    // The application packets the host sent, as identifiers.
    std::vector<int> sent_ids() const {
        // The session start is left out because it belongs to the USB protocol layer, not the
        // application layer.
        std::vector<int> ids;
        for (const Bytes& w : unit.writes) {
            UsbHeader h;
            if (read_usb_header(w.data(), w.size(), h) && h.type == kUsbApplicationLayer) ids.push_back(h.id);
        }
        return ids;
    }

    MemoryLink link;
    UsbUnit unit;
};

TEST_F(GarminUsb, IdentifiesAndDownloadsWithoutAcknowledgementsOnTheWire) {
    // exit_code_of gives -1 when the function returns normally instead of ending the run.
    ASSERT_EQ(-1, exit_code_of([] { open_garmin_usb("usb"); }));
    EXPECT_EQ(usb_packet(kUsbProtocolLayer, kUsbStartSession), unit.writes.at(0));
    ASSERT_EQ(-1, exit_code_of(identify_garmin));
    EXPECT_EQ(297, garmin_identity.product.product_id);
    EXPECT_EQ("GPSMAP 60 Software Version 3.60", garmin_identity.product.description);
    EXPECT_TRUE(garmin_identity.protocols.from_protocol_array);
    EXPECT_EQ(103, garmin_identity.protocols.waypoint_data);

    ASSERT_EQ(-1, exit_code_of(get_waypoints));
    EXPECT_EQ(2, stores.waypoint_count());
    // The abort, the product request and the waypoint request; no ACK or
    // NAK of the serial link went to the unit.
    const std::vector<int> expected = {10, 254, 10};
    EXPECT_EQ(expected, sent_ids());
}

TEST_F(GarminUsb, FaultsEndTheRunAsTheSerialLinkDoes) {
    struct Case {
        const char* name;
        void (*arrange)(UsbUnit&);
        void (*act)();
        int exit_code;
        const char* message;
    } cases[] = {
        {"no session answer", [](UsbUnit& u) { u.answer_session = false; }, [] {}, 5, ""},
        {"data pending that never comes", [](UsbUnit& u) { u.bulk_never_comes = true; }, identify_garmin, 5, ""},
        // The product data is lost and reported; the protocol array after it
        // still identifies the unit.
        {"short read", [](UsbUnit& u) { u.cut_product_data = true; }, identify_garmin, -1,
         "GPS communication protocol error length:"},
        {"unplugged mid-transfer", [](UsbUnit& u) { u.unplug_after_waypoints = 1; },
         [] {
             // The download needs the protocols found by the identification, so that runs first
             // and completes; the unit disappears only at the waypoint request.
             identify_garmin();
             get_waypoints();
         },
         5, ""},
        {"a stall that does not clear",
         [](UsbUnit& u) {
             u.clear_works = false;
             u.fail(kIrq, UsbStatus::stall);
         },
         [] {}, 5, "halted its pipe"},
        {"a write that stalls for good",
         [](UsbUnit& u) {
             u.clear_works = false;
             // The first ok is there for the session start, so that opening gets through and the
             // stalls meet the writes after it.
             u.write_results = {UsbStatus::ok, UsbStatus::stall, UsbStatus::stall};
         },
         identify_garmin, 5, "halted its pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_for_test();
        link.install();
        // Assigning a fresh unit drops the fault flags, queued packets and recorded writes of the
        // previous case, while the object keeps its address. It must come before arrange, which
        // would otherwise be undone.
        unit = UsbUnit{};
        set_garmin_usb_transport(&unit);
        c.arrange(unit);
        // gtest allows one stderr capture at a time, so each case collects its own before the next
        // begins.
        CaptureStderr();
        const int code = exit_code_of([&] {
            open_garmin_usb("usb:0");
            c.act();
        });
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(c.exit_code, code);
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    }
}

TEST_F(GarminUsb, PortWords) {
    EXPECT_TRUE(is_usb_port("usb"));
    EXPECT_TRUE(is_usb_port("usb:2"));
    EXPECT_FALSE(is_usb_port("/dev/ttyUSB0"));
    EXPECT_FALSE(is_usb_port("usbx"));
    CaptureStderr();
    // A unit that is not a number ends the run with code 7 instead of falling back to some default
    // unit.
    EXPECT_EQ(7, exit_code_of([] { open_garmin_usb("usb:first"); }));
    EXPECT_NE(std::string::npos, GetCapturedStderr().find("Unknown USB port 'usb:first'"));
}

}  // namespace
}  // namespace tesk
