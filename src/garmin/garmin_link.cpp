/*
 * Turns the serial byte stream into acknowledged packets, and outgoing packets into frames.
 * receive_packet() takes frames from read_frame(), checks their checksum and answers through
 * send_packet(); read_frame() repeats resend_copy after a silence. They share garmin_link, and
 * packet_id() and packet_data() read its frame in place, so what they return holds only until the
 * next receive. A transport given to set_garmin_transport() takes over sending, receiving and
 * waiting, but the accessors still read garmin_link.
 */
#include "garmin/garmin_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/run_steps.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/serial_port.h"
#include "serial/trace.h"

namespace tesk {

GarminLinkState garmin_link;

namespace {

// Null selects the serial port. The pointer is not owned, so its target must live as long as it is
// set here.
const GarminTransport* other_transport = nullptr;

// The identifier being answered goes out as two data bytes, low byte first, hence the size 2 and
// the trailing 0. A NAK also becomes the resend copy, so a silence after it repeats the NAK.
void send_ack(uint8_t pid, bool nak) {
    const uint8_t packet[] = {nak ? kPidNak : kPidAck, 2, pid, 0};
    send_packet(packet, sizeof packet, nak ? "NAK" : "ACK");
}

// On a slow line the bytes of a frame trickle in one at a time. Once the
// size byte is in, sleeping as long as the rest of the frame takes on the
// line lets it arrive in one piece instead of waking up for every byte.
void await_rest_of_frame(int64_t deadline) {
    const int64_t per_byte = byte_time_us();
    // Only a frame that opened with DLE has its size byte where it belongs.
    const std::size_t expected = garmin_link.frame.announced_size();
    const std::size_t count = garmin_link.frame.size();
    if (per_byte == 0 || expected == 0 || count >= expected) return;
    // 20 bytes still to come at 1000 us each give 20 ms. The cap at the deadline below keeps a
    // large size byte from stretching the silence limit.
    const int64_t wait_ms = static_cast<int64_t>(expected - count) * per_byte / 1000;
    if (wait_ms < 2) return;
    const int64_t now = link_clock().now_ms();
    link_clock().sleep_until_ms(std::min(now + wait_ms, deadline));
}

enum class FrameEnd { complete, overflow, receiver_gone };

// Reads one frame into the frame parser, re-sending the last packet after
// each silence.
FrameEnd read_frame() {
    GarminFrameParser& frame = garmin_link.frame;
    frame.reset();
    int silences = 0;
    link_state.receiver_silent = false;
    int64_t deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
    for (;;) {
        if (frame.size() >= 3 && buffered_input() == 0) await_rest_of_frame(deadline);
        uint8_t byte = 0;
        switch (read_byte_until(deadline, byte)) {
            case ByteResult::lost: link_state.receiver_silent = true; return FrameEnd::receiver_gone;
            case ByteResult::timeout:
                // Silences 1 to 3 lead to a re-send and the fourth gives up. Only silences in a
                // row count, since an accepted byte sets the counter back to 0.
                if (++silences > kSilencesTolerated) {
                    link_state.receiver_silent = true;
                    return FrameEnd::receiver_gone;
                }
                deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
                send_packet(garmin_link.resend_copy, garmin_link.resend_length, "Re-send");
                continue;
            case ByteResult::byte: break;
        }
        switch (frame.feed(byte)) {
            case GarminFrameEvent::overflow:
                // Left for the next frame, as a receiver's byte that came too late.
                unread_byte();
                return FrameEnd::overflow;
            case GarminFrameEvent::frame: return FrameEnd::complete;
            case GarminFrameEvent::none: break;
        }
        silences = 0;
        // The limit applies to the gap between two bytes, not to the whole frame.
        deadline = link_clock().now_ms() + link_timeout_ms(kSilenceMs);
    }
}

}  // namespace

uint8_t command_packet_id() { return garmin_link.link_protocol == 2 ? 11 : 10; }

uint8_t packet_id() { return garmin_link.frame.bytes()[1]; }

const uint8_t* packet_data() { return garmin_link.frame.bytes() + 3; }

std::size_t packet_data_length() {
    // The 6 bytes are DLE, identifier, size byte, checksum, DLE and ETX: a frame of 10 bytes holds
    // 4 bytes of data.
    return garmin_link.received_length >= 6 ? garmin_link.received_length - 6 : 0;
}

void send_packet(const uint8_t* bytes, std::size_t length, const char* label) {
    garmin_link.ack_status = -1;
    if (other_transport) {
        other_transport->send(bytes, length, label);
        return;
    }
    if (length > kMaxFrame) length = kMaxFrame;
    uint8_t frame[kMaxSentFrame];
    const std::size_t n = build_garmin_frame(bytes, length, frame);
    const bool ack = std::strcmp(label, "ACK") == 0;
    trace_sent(label, !ack, frame, n);
    // A re-send passes resend_copy itself, which memcpy must not copy onto itself. Keeping ACKs
    // out preserves the last request for read_frame() to repeat.
    if (!ack && bytes != garmin_link.resend_copy) {
        std::memcpy(garmin_link.resend_copy, bytes, length);
        garmin_link.resend_length = length;
    }
    active_port().write(frame, n);
}

GarminReceive receive_packet() {
    if (other_transport) return other_transport->receive();
    int bad_frames = 0;
    for (;;) {
        switch (read_frame()) {
            case FrameEnd::receiver_gone: return GarminReceive::receiver_gone;
            case FrameEnd::overflow: return GarminReceive::overflow;
            case FrameEnd::complete: break;
        }
        const GarminFrameParser& frame = garmin_link.frame;
        const bool good = packet_checksum_ok(frame.bytes(), frame.size());
        trace_received(frame.bytes(), frame.size(), !good);
        if (!good) {
            // The NAK names the expected record type because the identifier inside a damaged frame
            // may itself be wrong.
            send_ack(garmin_link.expected_pid, true);
            if (++bad_frames > kBadFramesTolerated) return GarminReceive::too_many_bad_frames;
            continue;
        }
        const uint8_t pid = frame.bytes()[1];
        // Sending an ACK sets ack_status to -1, so this has to happen before the packet's handler
        // records a NAK as 0.
        if (pid != kPidAck) send_ack(pid, false);
        garmin_link.received_length = frame.size();
        return GarminReceive::packet;
    }
}

bool packet_arrives_by(int64_t deadline_ms) {
    if (other_transport) return other_transport->arrives_by(deadline_ms);
    return bytes_waiting() || active_port().wait_input(deadline_ms) == InputState::ready;
}

void set_garmin_transport(const GarminTransport* transport) { other_transport = transport; }

// This drops a substitute transport too, so one has to be set after the reset.
void reset_garmin_link() {
    garmin_link = GarminLinkState{};
    other_transport = nullptr;
}

namespace {
const RunResetStep reset_at_start{&reset_garmin_link};
}  // namespace

}  // namespace tesk
