// Garmin's serial link protocol (P000 with L001 or L002): frames with DLE
// stuffing and a checksum, acknowledgements and re-sends after silence. The
// link hands up whole packets; garmin_packets routes them to their handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "garmin/garmin_frame.h"

namespace tesk {

// Packet identifiers the link layer itself looks at.
inline constexpr uint8_t kPidAck = 6;
inline constexpr uint8_t kPidNak = 21;
inline constexpr uint8_t kPidProtocolArray = 253;
inline constexpr uint8_t kPidProductRequest = 254;
inline constexpr uint8_t kPidProductData = 255;

// A receiver that sends nothing for this long is sent the last packet again;
// the fourth such silence in one wait ends the run.
inline constexpr int64_t kSilenceMs = 3500;
inline constexpr int kSilencesTolerated = 3;
// Bad frames answered with a NAK in one receive; the next one ends the run.
inline constexpr int kBadFramesTolerated = 6;

struct GarminLinkState {
    GarminFrameParser frame;                     // the last frame, stuffing removed
    std::size_t received_length = 0;             // of the last good frame
    uint8_t resend_copy[kMaxFrame] = {};         // last packet sent other than an ACK, unframed
    std::size_t resend_length = 0;
    int ack_status = -1;        // -1 after a send, 1 ACK arrived, 0 NAK arrived
    int link_protocol = -1;     // -1 unknown, 1 = L001, 2 = L002
    bool identifying = true;    // the identification runs: unknown traffic is ignored
    long record_count = 0;      // count of the last Records packet
    uint8_t expected_pid = 255; // record type a download expects; carried by NAKs
};

extern GarminLinkState garmin_link;

// Frames and writes one packet. `bytes` is identifier, size byte and data
// as one unframed string (the size byte is the caller's); `label` names the
// packet in the traffic log ("ACK" packets are not kept for re-sending).
void send_packet(const uint8_t* bytes, std::size_t length, const char* label);

// How a receive ended.
enum class GarminReceive {
    packet,               // a good packet: packet_id(), packet_data()
    overflow,             // a frame too long for the buffer (the frame holds what came)
    receiver_gone,        // silent through every re-send, or the device vanished
    too_many_bad_frames,  // one bad frame more than kBadFramesTolerated
};

// Waits for one good packet and acknowledges it (unless it is an ACK). Bad
// frames are refused with a NAK and the last packet is sent again after each
// silence. What ends the run is the caller's to decide; receiver_gone also
// sets link_state.receiver_silent.
GarminReceive receive_packet();

// Identifier of command packets: 10 under L001, 11 under L002 (an L002
// receiver does not understand identifier 10).
uint8_t command_packet_id();

// The data of the last good packet and its length (0 for a frame too short
// to hold any).
const uint8_t* packet_data();
std::size_t packet_data_length();
uint8_t packet_id();

// Sets the link state back to that of a run that has sent nothing.
void reset_garmin_link();

}  // namespace tesk
