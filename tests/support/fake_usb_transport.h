// A Garmin USB unit's pipes from a script: each read takes the next scripted
// transfer when it is on the pipe being read (data waiting on the other pipe
// is not seen, as on a unit), and every write is kept.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "usb/usb_packet.h"
#include "usb/usb_transport.h"

namespace tesk::test {

inline std::vector<uint8_t> usb_packet(uint8_t type, uint16_t id, std::vector<uint8_t> data = {}) {
    uint8_t header[kUsbHeaderSize];
    write_usb_header(UsbHeader{type, id, static_cast<uint32_t>(data.size())}, header);
    std::vector<uint8_t> bytes(kUsbHeaderSize + data.size());
    std::memcpy(bytes.data(), header, kUsbHeaderSize);
    if (!data.empty()) std::memcpy(bytes.data() + kUsbHeaderSize, data.data(), data.size());
    return bytes;
}

class FakeUsbTransport : public UsbTransport {
public:
    struct Transfer {
        UsbPipe pipe;
        UsbStatus status;
        std::vector<uint8_t> bytes;
    };

    void give(UsbPipe pipe, std::vector<uint8_t> bytes) { script.push_back({pipe, UsbStatus::ok, std::move(bytes)}); }
    void fail(UsbPipe pipe, UsbStatus status) { script.push_back({pipe, status, {}}); }

    UsbStatus read(UsbPipe pipe, uint8_t* into, std::size_t capacity, int, std::size_t& got) override {
        pipes_read.push_back(pipe);
        got = 0;
        if (script.empty() || script.front().pipe != pipe) return unplugged ? UsbStatus::gone : UsbStatus::timeout;
        Transfer t = std::move(script.front());
        script.pop_front();
        // What does not fit stays for the next read, as the rest of a transfer.
        if (t.bytes.size() > capacity) {
            script.push_front({pipe, UsbStatus::ok, std::vector<uint8_t>(t.bytes.begin() + capacity, t.bytes.end())});
            t.bytes.resize(capacity);
        }
        std::copy(t.bytes.begin(), t.bytes.end(), into);
        got = t.bytes.size();
        return t.status;
    }

    UsbStatus write(const uint8_t* bytes, std::size_t count, int) override {
        if (!write_results.empty()) {
            const UsbStatus s = write_results.front();
            write_results.pop_front();
            if (s != UsbStatus::ok) return s;
        }
        if (unplugged) return UsbStatus::gone;
        writes.emplace_back(bytes, bytes + count);
        return UsbStatus::ok;
    }

    bool clear_stall(UsbPipe pipe) override {
        cleared.push_back(pipe);
        return clear_works;
    }

    std::size_t max_packet_size() const override { return max_packet; }

    std::deque<Transfer> script;
    std::deque<UsbStatus> write_results;  // taken one per write before it goes out
    std::vector<std::vector<uint8_t>> writes;
    std::vector<UsbPipe> pipes_read;
    std::vector<UsbPipe> cleared;
    std::size_t max_packet = 64;
    bool clear_works = true;
    bool unplugged = false;  // after the script: every transfer says the unit is gone
};

}  // namespace tesk::test
