#include "garmin/garmin_usb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/messages.h"
#include "base/run_steps.h"
#include "garmin/garmin_frame.h"
#include "garmin/garmin_link.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/trace.h"
#include "usb/libusb_transport.h"
#include "usb/socket_transport.h"
#include "usb/usb_packet.h"

namespace tesk {

namespace {

// How long one Start Session waits for its answer, and how often it is sent.
constexpr int64_t kSessionWaitMs = 1000;
constexpr int kSessionTries = 3;
// A write that has not gone out in this time has failed.
constexpr int kWriteTimeoutMs = 3000;

struct UsbState {
    UsbTransport* test_transport = nullptr;
    std::unique_ptr<UsbTransport> owned;
    std::unique_ptr<UsbPacketLink> link;
    int pending_ack = -1;  // identifier of a sent packet whose acknowledgement is due
    bool held = false;     // a packet received by packet_arrives_by, not yet handed up
    UsbReceive held_end = UsbReceive::timeout;
    bool send_failed = false;  // the unit refused a packet or left the bus
};

constexpr const char* kStalledMessage = "The Garmin USB unit halted its pipe and did not recover\n";

UsbState usb;

// A packet that came damaged, as the link's frame for the error report: led
// by a DLE like every frame of the link, so it is not taken for NMEA text.
GarminReceive damaged(const UsbPacketLink& link) {
    uint8_t frame[kMaxFrame];
    frame[0] = kDle;
    const std::size_t n = std::min<std::size_t>(link.raw_length(), kMaxFrame - 1);
    std::memcpy(frame + 1, link.raw(), n);
    garmin_link.frame.assign(frame, n + 1);
    return GarminReceive::overflow;
}

// Puts a packet into the link's frame as the serial link would have left it.
void load_frame(uint8_t pid, const uint8_t* data, std::size_t size) {
    uint8_t frame[kMaxFrame];
    std::size_t n = 0;
    frame[n++] = kDle;
    frame[n++] = pid;
    frame[n++] = static_cast<uint8_t>(size);
    uint8_t sum = static_cast<uint8_t>(pid + size);
    for (std::size_t i = 0; i < size; ++i) {
        frame[n++] = data[i];
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    frame[n++] = static_cast<uint8_t>(-sum);
    frame[n++] = kDle;
    frame[n++] = kEtx;
    garmin_link.frame.assign(frame, n);
    garmin_link.received_length = n;
}

void usb_send(const uint8_t* bytes, std::size_t length, const char* label) {
    if (length < 2) return;
    const uint8_t pid = bytes[0];
    const std::size_t size = std::min<std::size_t>(bytes[1], length - 2);
    const bool ack = std::strcmp(label, "ACK") == 0;
    if (tracing()) {
        uint8_t header[kUsbHeaderSize];
        write_usb_header(UsbHeader{kUsbApplicationLayer, pid, static_cast<uint32_t>(size)}, header);
        uint8_t shown[kUsbHeaderSize + 256];
        std::memcpy(shown, header, kUsbHeaderSize);
        std::memcpy(shown + kUsbHeaderSize, bytes + 2, size);
        trace_sent(label, !ack, shown, kUsbHeaderSize + size);
    }
    const UsbStatus status = usb.link->send(kUsbApplicationLayer, pid, bytes + 2, size, kWriteTimeoutMs);
    if (status == UsbStatus::stall) std::fputs(kStalledMessage, stderr);
    // A packet that could not go out gets no answer: the next receive ends
    // the run at once instead of waiting through every silence.
    if (status == UsbStatus::gone || status == UsbStatus::stall || status == UsbStatus::error) usb.send_failed = true;
    // The unit has the packet whole: its acknowledgement is the next thing
    // the packets above see, as on the serial link, where acknowledgements
    // themselves (the almanac's "send the next record") get none.
    if (!ack && pid != kPidAck && pid != kPidNak && status == UsbStatus::ok) usb.pending_ack = pid;
}

UsbReceive receive_one(int64_t deadline) {
    const int64_t left = deadline - link_clock().now_ms();
    return usb.link->receive(left < 1 ? 1 : static_cast<int>(left));
}

GarminReceive usb_receive() {
    if (usb.pending_ack >= 0) {
        const uint8_t data[2] = {static_cast<uint8_t>(usb.pending_ack), 0};
        usb.pending_ack = -1;
        load_frame(kPidAck, data, sizeof data);
        return GarminReceive::packet;
    }
    if (usb.send_failed) {
        link_state.receiver_silent = true;
        return GarminReceive::receiver_gone;
    }
    link_state.receiver_silent = false;
    int silences = 0;
    for (;;) {
        UsbReceive end = usb.held_end;
        if (usb.held) {
            usb.held = false;
        } else {
            end = receive_one(link_clock().now_ms() + link_timeout_ms(kSilenceMs));
        }
        UsbPacketLink& link = *usb.link;
        switch (end) {
            case UsbReceive::timeout:
                if (++silences > kSilencesTolerated) {
                    link_state.receiver_silent = true;
                    return GarminReceive::receiver_gone;
                }
                trace_text("USB: nothing from the unit yet\n");
                continue;
            case UsbReceive::stall:
                std::fputs(kStalledMessage, stderr);
                link_state.receiver_silent = true;
                return GarminReceive::receiver_gone;
            case UsbReceive::gone:
                link_state.receiver_silent = true;
                return GarminReceive::receiver_gone;
            case UsbReceive::short_read:
            case UsbReceive::oversize:
                trace_received(link.raw(), std::min<std::size_t>(link.raw_length(), 1024), true);
                return damaged(link);
            case UsbReceive::packet: break;
        }
        trace_received(link.raw(), std::min<std::size_t>(link.raw_length(), 1024), false);
        const UsbHeader& h = link.header();
        // Protocol-layer packets other than those the packet layer takes,
        // and identifiers no serial packet has, mean nothing above.
        if (h.type != kUsbApplicationLayer || h.id > 255) continue;
        if (link.data_length() > kMaxFrame - 6) return damaged(link);
        load_frame(static_cast<uint8_t>(h.id), link.data(), link.data_length());
        return GarminReceive::packet;
    }
}

bool usb_arrives_by(int64_t deadline_ms) {
    if (usb.pending_ack >= 0 || usb.held) return true;
    usb.held_end = receive_one(deadline_ms);
    if (usb.held_end == UsbReceive::timeout) return false;
    usb.held = true;
    return true;
}

const GarminTransport kUsbTransport = {usb_send, usb_receive, usb_arrives_by};

[[noreturn]] void list_units() {
    const std::vector<GarminUsbUnit> units = list_garmin_usb_units();
    if (units.empty()) std::puts("No Garmin USB unit found");
    for (std::size_t i = 0; i < units.size(); ++i)
        std::printf("usb:%zu  product %04x  bus %03d device %03d\n", i, units[i].product_id, units[i].bus,
                    units[i].address);
    std::fflush(stdout);
    terminate(0);
}

}  // namespace

bool is_usb_port(const std::string& device) { return device == "usb" || device.rfind("usb:", 0) == 0; }

void open_garmin_usb(const std::string& device) {
    if (usb.link) return;
    const std::string rest = device.size() > 4 ? device.substr(4) : "";
    if (rest == "list") list_units();
    std::size_t index = 0;
    if (!rest.empty()) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(rest.c_str(), &end, 10);
        if (*end != '\0' || rest[0] == '-' || rest[0] == '+') {
            std::fprintf(stderr, "Unknown USB port '%s': use usb, usb:N or usb:list\n", device.c_str());
            terminate(7);
        }
        index = n;
    }
    UsbTransport* transport = usb.test_transport;
    if (!transport) {
        // The whole-program tests' simulated unit stands in for the bus.
        const char* simulated = std::getenv("TESK_USB_SOCKET");
        usb.owned = simulated && *simulated ? open_socket_transport(simulated) : open_garmin_usb_unit(index);
        if (!usb.owned) terminate(7);
        transport = usb.owned.get();
    }
    usb.link = std::make_unique<UsbPacketLink>(*transport);
    // Named in the word a silent unit gets at the end of the run.
    link_state.port_name = "the Garmin USB unit usb:" + std::to_string(index);
    install_signal_handlers();
    trace_text("USB: Start Session\n");
    const UsbReceive end = usb.link->start_session(kSessionTries, static_cast<int>(link_timeout_ms(kSessionWaitMs)));
    if (end != UsbReceive::packet) {
        if (end == UsbReceive::stall) std::fputs(kStalledMessage, stderr);
        end_run_receiver_silent();
    }
    trace_printf("USB: session started, unit id %u\n", static_cast<unsigned>(usb.link->unit_id()));
    set_garmin_transport(&kUsbTransport);
}

void set_garmin_usb_transport(UsbTransport* transport) { usb.test_transport = transport; }

void reset_garmin_usb() {
    usb.link.reset();
    usb.owned.reset();  // releases the unit (and gives it back to its kernel driver)
    usb = UsbState{};
    set_garmin_transport(nullptr);
}

namespace {
const RunResetStep reset_usb_at_start{&reset_garmin_usb};
const RunEndStep release_usb_at_end{&reset_garmin_usb};
}  // namespace

}  // namespace tesk
