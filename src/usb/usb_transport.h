// The pipes of a Garmin USB unit as the packet layer sees them: reads from
// the interrupt-IN or bulk-IN pipe and writes to the bulk-OUT pipe, each with
// a time-out. libusb_transport is the real one; tests script a fake one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk {

enum class UsbPipe { interrupt_in, bulk_in, bulk_out };

enum class UsbStatus {
    ok,       // the transfer completed (a read may have returned 0 bytes)
    timeout,  // nothing came (or nothing went) before the time-out
    stall,    // the unit halted the pipe
    gone,     // the unit is no longer on the bus
    error,    // any other failure of the transfer
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    // One IN transfer of at most `capacity` bytes; `got` is what came.
    virtual UsbStatus read(UsbPipe pipe, uint8_t* into, std::size_t capacity, int timeout_ms,
                           std::size_t& got) = 0;
    // One OUT transfer of `count` bytes (0: a zero-length packet).
    virtual UsbStatus write(const uint8_t* bytes, std::size_t count, int timeout_ms) = 0;
    // Clears a halt on the pipe; false when the unit refused.
    virtual bool clear_stall(UsbPipe pipe) = 0;
    // The largest packet of the bulk-OUT endpoint: a transfer whose length is
    // a multiple of it needs a zero-length packet to end.
    virtual std::size_t max_packet_size() const = 0;
};

}  // namespace tesk
