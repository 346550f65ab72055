// Writes the transfers of one session with the host as a umockdev ioctl
// script (the usbdevfs records umockdev-record writes), so that umockdev-run
// can play the unit to libusb: one line per URB the host submitted, in the
// order it submitted them, with what the unit answered.
//
//   @DEV /dev/bus/usb/001/002 (usbdevfs)
//   USBDEVFS_REAPURBNDELAY 0 type endpoint status flags length actual 0 HEX
//
// type is 1 (interrupt) or 3 (bulk); HEX is the data the host sent (OUT) or
// got (IN). umockdev hands the line's data to a submitted URB whose type,
// endpoint and length match, so the host must submit exactly these URBs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace garmin_usb_sim {

// The unit's endpoints, as in its device description.
inline constexpr uint8_t kInterruptIn = 0x81;
inline constexpr uint8_t kBulkIn = 0x82;
inline constexpr uint8_t kBulkOut = 0x03;

class UsbdevfsScript {
public:
    // Nothing is written when path is empty or cannot be opened.
    UsbdevfsScript(const std::string& path, const std::string& device);
    ~UsbdevfsScript();
    UsbdevfsScript(const UsbdevfsScript&) = delete;
    UsbdevfsScript& operator=(const UsbdevfsScript&) = delete;

    bool open() const { return file_ != nullptr; }
    // A bulk OUT transfer the unit took, and one that failed with an error
    // status (-ENODEV: the unit had left the bus).
    void sent(const uint8_t* bytes, std::size_t count);
    void refused(const uint8_t* bytes, std::size_t count, int status);
    // An IN transfer of the given capacity that completed with these bytes.
    void received(uint8_t endpoint, std::size_t capacity, const uint8_t* bytes, std::size_t count);
    // An IN transfer that ended with an error status (-EPIPE for a stall,
    // -ENODEV for a unit that left the bus).
    void failed(uint8_t endpoint, std::size_t capacity, int status);
    // A note for the reader; umockdev skips it.
    void comment(const std::string& text);

private:
    // HEX is `count` bytes: the buffer of an OUT URB, what came for an IN URB.
    void urb(uint8_t endpoint, int status, std::size_t capacity, std::size_t actual, const uint8_t* bytes,
             std::size_t count);
    std::FILE* file_ = nullptr;
};

}  // namespace garmin_usb_sim
