// Garmin's USB packet layer: every packet is a 12-byte little-endian header
// and its data.
//
//   type (1) | 3 reserved | id (2) | 2 reserved | data size (4) | data
//
// Type 0 is the USB protocol layer (Data Available, Start Session, Session
// Started), type 20 the application layer (the packets of the serial link's
// identifiers). The unit talks on the interrupt pipe until it announces data
// on the bulk pipe (Data Available); the host then reads bulk until a
// zero-length read and goes back to the interrupt pipe. A transfer whose
// length is a multiple of the endpoint's packet size ends with a zero-length
// packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "usb/usb_transport.h"

namespace tesk {

inline constexpr std::size_t kUsbHeaderSize = 12;
inline constexpr uint8_t kUsbProtocolLayer = 0;
inline constexpr uint8_t kUsbApplicationLayer = 20;
inline constexpr uint16_t kUsbDataAvailable = 2;
inline constexpr uint16_t kUsbStartSession = 5;
inline constexpr uint16_t kUsbSessionStarted = 6;
// The most data one packet carries here; a unit's packets are far smaller.
inline constexpr std::size_t kUsbMaxData = 4096;

struct UsbHeader {
    uint8_t type = 0;
    uint16_t id = 0;
    uint32_t size = 0;
};

void write_usb_header(const UsbHeader& header, uint8_t (&out)[kUsbHeaderSize]);
// False when fewer than kUsbHeaderSize bytes are given.
bool read_usb_header(const uint8_t* bytes, std::size_t count, UsbHeader& header);

// How a receive ended.
enum class UsbReceive {
    packet,      // header() and data() hold it
    timeout,     // nothing whole came in time (Data Available with no data too)
    short_read,  // a transfer ended inside a packet; data() holds what came
    oversize,    // the header announced more than kUsbMaxData; data() holds the start
    stall,       // the pipe stayed halted after clearing it
    gone,        // the unit left the bus
};

class UsbPacketLink {
public:
    explicit UsbPacketLink(UsbTransport& transport) : transport_(transport) {}

    // Sends one packet, with the zero-length packet its length may need.
    UsbStatus send(uint8_t type, uint16_t id, const uint8_t* data, std::size_t size, int timeout_ms);

    // Waits up to timeout_ms for one packet from the unit. Data Available
    // and the zero-length read that ends bulk data are dealt with here and
    // never handed up.
    UsbReceive receive(int timeout_ms);

    // Sends Start Session until the unit answers with Session Started, at
    // most `tries` times, each answer awaited timeout_ms. The answer's 32-bit
    // unit id is then unit_id(). Anything else that comes meanwhile is
    // dropped. Returns the last receive's end (packet on success).
    UsbReceive start_session(int tries, int timeout_ms);

    const UsbHeader& header() const { return header_; }
    const uint8_t* data() const { return buffer_ + kUsbHeaderSize; }
    // Data bytes in data(): header().size for a whole packet, fewer after a
    // short read.
    std::size_t data_length() const { return data_length_; }
    // The whole packet as it came, header included (for traces).
    const uint8_t* raw() const { return buffer_; }
    std::size_t raw_length() const { return raw_length_; }
    uint32_t unit_id() const { return unit_id_; }
    bool reading_bulk() const { return bulk_; }

private:
    // One read on the current pipe, a stall cleared and the read tried once
    // more.
    UsbStatus read_once(uint8_t* into, std::size_t capacity, int timeout_ms, std::size_t& got);

    UsbTransport& transport_;
    UsbHeader header_;
    uint8_t buffer_[kUsbHeaderSize + kUsbMaxData] = {};
    std::size_t raw_length_ = 0;
    std::size_t data_length_ = 0;
    uint32_t unit_id_ = 0;
    bool bulk_ = false;
};

}  // namespace tesk
