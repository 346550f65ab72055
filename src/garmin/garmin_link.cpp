#include "garmin/garmin_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "garmin/identify.h"
#include "garmin/packet_handlers.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"
#include "serial/trace.h"

namespace tesk {

GarminLinkState garmin_link;

namespace {

using PacketHandler = void (*)();

void on_records() {
    const uint8_t* data = packet_data();
    garmin_link.record_count = packet_data_length() >= 2 ? data[0] | (data[1] << 8) : 0;
}

void on_ack() { garmin_link.ack_status = 1; }
// The refused packet is not sent again: the caller decides what follows.
void on_nak() { garmin_link.ack_status = 0; }

void dump_frame_to_error_stream() { dump_bytes(stderr, garmin_link.receive_buffer, garmin_link.received_length); }

void on_unexpected_product_request() { dump_frame_to_error_stream(); }

struct PacketRoute {
    uint8_t pid;
    const char* trace_line;  // written to the traffic log before the handler runs
    PacketHandler handler;
};

// Whatever the link protocol. The protocol array's line follows its
// handling (it is written by the dispatch below).
constexpr PacketRoute kCommonRoutes[] = {
    {kPidAck, "Pid_Ack_Byte record\n", on_ack},
    {kPidNak, "Pid_Nak_Byte record\n", on_nak},
    {69, "Pid_Display_Data record\n", on_display_data},
    {kPidProtocolArray, nullptr, on_protocol_array},
    {kPidProductData, "Pid_Product_Data record\n", on_product_data},
};

constexpr PacketRoute kL001Routes[] = {
    {12, "Pid_Xfer_Cmplt record\n", on_transfer_complete},
    {14, "Pid_Date_Time_Data record\n", on_date_time},
    {17, "Pid_Position_Data record\n", on_position},
    {19, "Pid_Prx_Wpt_Data record\n", on_proximity_waypoint},
    {27, "Pid_Records # of Records record\n", on_records},
    {29, "Pid_Rte_Hdr record\n", on_route_header},
    {30, "Pid_Rte_Wpt_Data record\n", on_route_waypoint},
    {31, "Pid_Almanac_Data record\n", on_almanac},
    {34, "Pid_Trk_Data record\n", on_track_point},
    {35, "Pid_Wpt_Data record\n", on_waypoint},
    {40, "Voltages record\n", on_voltages},
    {51, "PVT data record\n", on_pvt},
    {kPidProductRequest, "Received unexpected SEND ID\n", on_unexpected_product_request},
    // Newer receivers (A201 routes, A301/A302 tracks) send these too.
    {98, "Pid_Rte_Link_Data record\n", on_route_link},
    {99, "Pid_Trk_Hdr record\n", on_track_header},
};

constexpr PacketRoute kL002Routes[] = {
    {4, "Pid_Almanac_Data2 record\n", on_almanac},
    {12, "Pid_Xfer_Cmplt2 record\n", on_transfer_complete},
    {20, "Pid_Date_Time_Data2 record\n", on_date_time},
    {24, "Pid_Position_Data2 record\n", on_position},
    {27, "Pid_Prx_Wpt_Data2 record\n", on_proximity_waypoint},
    {35, "Pid_Records2 # of Records record\n", on_records},
    {37, "Pid_Rte_Hdr2 record\n", on_route_header},
    {39, "Pid_Rte_Wpt_Data2 record\n", on_route_waypoint},
    {43, "Pid_Wpt_Data2 record\n", on_waypoint},
};

template <std::size_t N>
const PacketRoute* find_route(const PacketRoute (&routes)[N], uint8_t pid) {
    for (const PacketRoute& route : routes)
        if (route.pid == pid) return &route;
    return nullptr;
}

void run_route(const PacketRoute& route) {
    if (route.trace_line) trace_text(route.trace_line);
    route.handler();
}

void report_and_trace(const char* text) {
    std::fputs(text, stderr);
    trace_text(text);
}

[[noreturn]] void receiver_gone() {
    link_state.receiver_silent = true;
    terminate(5);
}

void send_ack(uint8_t pid, bool nak) {
    const uint8_t packet[] = {nak ? kPidNak : kPidAck, 2, pid, 0};
    send_packet(packet, sizeof packet, nak ? "NAK" : "ACK");
}

enum class FrameEnd { complete, overflow };

// On a slow line the bytes of a frame trickle in one at a time. Once the
// size byte is in, sleeping as long as the rest of the frame takes on the
// line lets it arrive in one piece instead of waking up for every byte.
void await_rest_of_frame(std::size_t count, int64_t deadline) {
    const int64_t per_byte = byte_time_us();
    // Only a frame that opened with DLE has its size byte where it belongs.
    if (per_byte == 0 || garmin_link.receive_buffer[0] != kDle) return;
    const std::size_t expected = 6 + garmin_link.receive_buffer[2];
    if (count >= expected) return;
    const int64_t wait_ms = static_cast<int64_t>(expected - count) * per_byte / 1000;
    if (wait_ms < 2) return;
    const int64_t now = link_clock().now_ms();
    link_clock().sleep_until_ms(std::min(now + wait_ms, deadline));
}

// Reads one frame into the receive buffer, re-sending the last packet after
// each silence; a receiver that stays silent or vanishes ends the run.
FrameEnd read_frame(std::size_t& count) {
    std::memset(garmin_link.receive_buffer, 0, sizeof garmin_link.receive_buffer);
    count = 0;
    uint8_t previous = 0;
    int silences = 0;
    link_state.receiver_silent = false;
    int64_t deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
    for (;;) {
        if (count >= 3 && buffered_input() == 0) await_rest_of_frame(count, deadline);
        uint8_t byte = 0;
        switch (read_byte_until(deadline, byte)) {
            case ByteResult::lost: receiver_gone();
            case ByteResult::timeout:
                if (++silences > kSilencesTolerated) receiver_gone();
                deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
                send_packet(garmin_link.resend_copy, garmin_link.resend_length, "Re-send");
                continue;
            case ByteResult::byte: break;
        }
        if (count >= kMaxFrame) {
            // Left for the next frame, as a receiver's byte that came too late.
            unread_byte();
            return FrameEnd::overflow;
        }
        silences = 0;
        deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
        if (byte == kEtx && previous == kDle) {
            garmin_link.receive_buffer[count++] = byte;
            return FrameEnd::complete;
        }
        if (byte == kDle && previous == kDle) {
            // The second half of a stuffed pair; a DLE after it is a new one.
            previous = 0;
            continue;
        }
        garmin_link.receive_buffer[count++] = byte;
        previous = byte;
    }
}

}  // namespace

bool packet_checksum_ok(const uint8_t* frame, std::size_t length) {
    // Opening byte, identifier, checksum, DLE, ETX at the least.
    if (length < 5) return false;
    uint8_t sum = 0;
    for (std::size_t i = 1; i + 4 <= length; ++i) sum = static_cast<uint8_t>(sum - frame[i]);
    return sum == frame[length - 3];
}

uint8_t command_packet_id() { return garmin_link.link_protocol == 2 ? 11 : 10; }

uint8_t packet_id() { return garmin_link.receive_buffer[1]; }

const uint8_t* packet_data() { return garmin_link.receive_buffer + 3; }

std::size_t packet_data_length() {
    return garmin_link.received_length >= 6 ? garmin_link.received_length - 6 : 0;
}

void send_packet(const uint8_t* bytes, std::size_t length, const char* label) {
    garmin_link.ack_status = -1;
    if (length > kMaxFrame) length = kMaxFrame;
    uint8_t frame[2 * kMaxFrame + 8];
    std::size_t n = 0;
    frame[n++] = kDle;
    uint8_t checksum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        checksum = static_cast<uint8_t>(checksum - bytes[i]);
        frame[n++] = bytes[i];
        if (bytes[i] == kDle) frame[n++] = kDle;
    }
    frame[n++] = checksum;
    if (checksum == kDle) frame[n++] = kDle;
    frame[n++] = kDle;
    frame[n++] = kEtx;
    const bool ack = std::strcmp(label, "ACK") == 0;
    trace_sent(label, !ack, frame, n);
    if (!ack && bytes != garmin_link.resend_copy) {
        std::memcpy(garmin_link.resend_copy, bytes, length);
        garmin_link.resend_length = length;
    }
    active_port().write(frame, n);
}

void receive_packet() {
    int bad_frames = 0;
    for (;;) {
        std::size_t count = 0;
        if (read_frame(count) == FrameEnd::overflow) {
            std::fprintf(stderr, "GPS communication protocol error length:%d\n", static_cast<int>(count));
            dump_bytes(stderr, garmin_link.receive_buffer, count);
            return;
        }
        const bool good = packet_checksum_ok(garmin_link.receive_buffer, count);
        trace_received(garmin_link.receive_buffer, count, !good);
        if (!good) {
            send_ack(garmin_link.expected_pid, true);
            if (++bad_frames > kBadFramesTolerated) {
                std::fputs("Too Many NAKS in reading from GPS, aborting\n", stderr);
                terminate(6);
            }
            continue;
        }
        const uint8_t pid = garmin_link.receive_buffer[1];
        if (pid != kPidAck) send_ack(pid, false);
        garmin_link.received_length = count;
        dispatch_packet();
        return;
    }
}

void dispatch_packet() {
    const uint8_t pid = packet_id();
    if (const PacketRoute* route = find_route(kCommonRoutes, pid)) {
        run_route(*route);
        if (pid == kPidProtocolArray) trace_text("Pid_Protocol_Array record\n");
        return;
    }
    const PacketRoute* route = nullptr;
    if (garmin_link.link_protocol == 1) {
        route = find_route(kL001Routes, pid);
        if (!route) {
            char heading[96];
            std::snprintf(heading, sizeof heading,
                          "New Garmin Record ID found: 0x%02x (%03d dec).  Entire message is:\n", pid, pid);
            std::fputs(heading, stderr);
            dump_frame_to_error_stream();
            trace_text(heading);
            trace_dump(garmin_link.receive_buffer, garmin_link.received_length);
            return;
        }
    } else if (garmin_link.link_protocol == 2) {
        route = find_route(kL002Routes, pid);
    }
    if (route) {
        run_route(*route);
        return;
    }
    if (garmin_link.identifying) return;
    if (garmin_link.link_protocol == -1) {
        report_and_trace("Link Protocol Violation, aborting...\n");
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Link Protocol L%03d, aborting\n", garmin_link.link_protocol);
        report_and_trace(text);
    }
    terminate(7);
}

void reset_garmin_link() { garmin_link = GarminLinkState{}; }

}  // namespace tesk
