/*
 * Turns packets into USB transfers and back, and keeps track of which IN pipe the unit is talking
 * on. Sending builds header and data in one buffer and writes them as one transfer; receiving
 * loops over reads until a packet or a failure can be reported. The pipe choice in bulk_ outlives
 * a call, so a receive that times out on bulk resumes there. Each receive reuses the same buffer
 * and header, so callers must take what they need from data() before the next one.
 */
#include "usb/usb_packet.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "serial/clock.h"

namespace tesk {

namespace {

int remaining_ms(int64_t deadline) {
    // The result stays between 1 and 1 << 30, so it fits an int and is never zero or negative,
    // whatever the deadline.
    const int64_t left = deadline - link_clock().now_ms();
    // A deadline that has passed still gets one short look.
    return left < 1 ? 1 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

}  // namespace

void write_usb_header(const UsbHeader& header, uint8_t (&out)[kUsbHeaderSize]) {
    // Clears the reserved bytes 1 to 3 and 6 to 7, which no line below sets.
    std::memset(out, 0, sizeof out);
    out[0] = header.type;
    put_le16(out + 4, header.id);
    put_le32(out + 8, header.size);
}

bool read_usb_header(const uint8_t* bytes, std::size_t count, UsbHeader& header) {
    // On false the caller's header is left untouched.
    if (count < kUsbHeaderSize) return false;
    header.type = bytes[0];
    header.id = get_le16(bytes + 4);
    header.size = get_le32(bytes + 8);
    return true;
}

UsbStatus UsbPacketLink::send(uint8_t type, uint16_t id, const uint8_t* data, std::size_t size, int timeout_ms) {
    // Data past kUsbMaxData is cut off, and the header carries the reduced size, so header and
    // transfer agree.
    size = std::min(size, kUsbMaxData);
    uint8_t packet[kUsbHeaderSize + kUsbMaxData];
    uint8_t header[kUsbHeaderSize];
    write_usb_header(UsbHeader{type, id, static_cast<uint32_t>(size)}, header);
    std::memcpy(packet, header, kUsbHeaderSize);
    if (size > 0) std::memcpy(packet + kUsbHeaderSize, data, size);
    const std::size_t total = kUsbHeaderSize + size;
    UsbStatus status = transport_.write(packet, total, timeout_ms);
    // A halted pipe is cleared and the packet sent once more.
    if (status == UsbStatus::stall && transport_.clear_stall(UsbPipe::bulk_out))
        status = transport_.write(packet, total, timeout_ms);
    if (status != UsbStatus::ok) return status;
    // The unit takes a full last packet for one more to come: end the
    // transfer with a zero-length packet.
    const std::size_t max_packet = transport_.max_packet_size();
    // With 64-byte packets, 52 data bytes make a total of 64 and need the empty write; a bare
    // 12-byte header does not. The empty write's status becomes the result, even though the data
    // itself went out.
    if (max_packet > 0 && total % max_packet == 0) return transport_.write(packet, 0, timeout_ms);
    return UsbStatus::ok;
}

UsbStatus UsbPacketLink::read_once(uint8_t* into, std::size_t capacity, int timeout_ms, std::size_t& got) {
    const UsbPipe pipe = bulk_ ? UsbPipe::bulk_in : UsbPipe::interrupt_in;
    got = 0;
    UsbStatus status = transport_.read(pipe, into, capacity, timeout_ms, got);
    if (status == UsbStatus::stall && transport_.clear_stall(pipe)) {
        got = 0;
        status = transport_.read(pipe, into, capacity, timeout_ms, got);
    }
    return status;
}

UsbReceive UsbPacketLink::receive(int timeout_ms) {
    const int64_t deadline = link_clock().now_ms() + timeout_ms;
    for (;;) {
        // Cleared on every pass, so a timeout after Data Available does not leave that packet's
        // header and lengths behind.
        raw_length_ = data_length_ = 0;
        header_ = UsbHeader{};
        std::size_t got = 0;
        const UsbStatus status = read_once(buffer_, sizeof buffer_, remaining_ms(deadline), got);
        switch (status) {
            case UsbStatus::ok: break;
            case UsbStatus::timeout: return UsbReceive::timeout;
            case UsbStatus::stall: return UsbReceive::stall;
            case UsbStatus::gone:
            case UsbStatus::error: return UsbReceive::gone;
        }
        if (got == 0) {
            // The zero-length read that ends data on the bulk pipe.
            bulk_ = false;
            // remaining_ms never drops below 1, so without this check a run of empty reads could
            // keep the loop going past the deadline.
            if (link_clock().now_ms() >= deadline) return UsbReceive::timeout;
            continue;
        }
        raw_length_ = got;
        if (!read_usb_header(buffer_, got, header_)) return UsbReceive::short_read;
        // One transfer holds one packet: the unit ends each with a short or a
        // zero-length packet, so a transfer with less than its header says
        // lost the rest, and the next transfer is a packet of its own.
        const bool oversize = header_.size > kUsbMaxData;
        const std::size_t want = kUsbHeaderSize + std::min<std::size_t>(header_.size, kUsbMaxData);
        // At least 12 bytes came, so the subtraction cannot wrap. A header size of 100 makes want
        // 112: a 64-byte transfer leaves 52 data bytes and is a short read, while 120 bytes leave
        // 100 and the surplus is ignored.
        data_length_ = std::min(raw_length_, want) - kUsbHeaderSize;
        if (oversize) return UsbReceive::oversize;
        if (raw_length_ < want) return UsbReceive::short_read;
        if (header_.type == kUsbProtocolLayer && header_.id == kUsbDataAvailable) {
            bulk_ = true;
            continue;
        }
        return UsbReceive::packet;
    }
}

UsbReceive UsbPacketLink::start_session(int tries, int timeout_ms) {
    UsbReceive last = UsbReceive::timeout;
    for (int i = 0; i < tries; ++i) {
        const UsbStatus sent = send(kUsbProtocolLayer, kUsbStartSession, nullptr, 0, timeout_ms);
        if (sent == UsbStatus::gone || sent == UsbStatus::error) return UsbReceive::gone;
        // send has already tried one clear and resend, so this clears the pipe again and uses up
        // one of the tries. A send that timed out goes on to listen instead.
        if (sent == UsbStatus::stall) {
            if (!transport_.clear_stall(UsbPipe::bulk_out)) return UsbReceive::stall;
            last = UsbReceive::stall;
            continue;
        }
        // One deadline covers all the packets of this try, so unrelated traffic cannot extend the
        // wait.
        const int64_t deadline = link_clock().now_ms() + timeout_ms;
        for (;;) {
            last = receive(remaining_ms(deadline));
            if (last != UsbReceive::packet && last != UsbReceive::short_read) break;
            if (last == UsbReceive::packet && header_.type == kUsbProtocolLayer && header_.id == kUsbSessionStarted) {
                // An answer with fewer than 4 data bytes still starts the session, with unit id 0.
                unit_id_ = data_length_ >= 4 ? get_le32(data()) : 0;
                return UsbReceive::packet;
            }
            if (link_clock().now_ms() >= deadline) {
                last = UsbReceive::timeout;
                break;
            }
        }
        if (last == UsbReceive::gone || last == UsbReceive::stall) return last;
    }
    return last == UsbReceive::packet ? UsbReceive::timeout : last;
}

}  // namespace tesk
