/*
 * Turns each USB transfer into one line of a umockdev script. The public methods differ only in
 * the status, capacity and actual length they pass to urb(), which does the formatting. With no
 * script file the handle stays null and every call does nothing.
 */
#include "garmin_usb_sim/usbdevfs_script.h"

namespace garmin_usb_sim {

UsbdevfsScript::UsbdevfsScript(const std::string& path, const std::string& device) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        std::perror(("garmin_usb_sim: " + path).c_str());
        return;
    }
    std::fprintf(file_, "@DEV %s (usbdevfs)\n", device.c_str());
}

UsbdevfsScript::~UsbdevfsScript() {
    if (file_) std::fclose(file_);
}

void UsbdevfsScript::sent(const uint8_t* bytes, std::size_t count) { urb(kBulkOut, 0, count, count, bytes, count); }

// The refused bytes are still written out, but the actual length is 0 because none of them
// arrived.
void UsbdevfsScript::refused(const uint8_t* bytes, std::size_t count, int status) {
    urb(kBulkOut, status, count, 0, bytes, count);
}

void UsbdevfsScript::received(uint8_t endpoint, std::size_t capacity, const uint8_t* bytes, std::size_t count) {
    urb(endpoint, 0, capacity, count, bytes, count);
}

void UsbdevfsScript::failed(uint8_t endpoint, std::size_t capacity, int status) {
    urb(endpoint, status, capacity, 0, nullptr, 0);
}

void UsbdevfsScript::comment(const std::string& text) {
    if (file_) std::fprintf(file_, "# %s\n", text.c_str());
}

void UsbdevfsScript::urb(uint8_t endpoint, int status, std::size_t capacity, std::size_t actual,
                         const uint8_t* bytes, std::size_t count) {
    if (!file_) return;
    const unsigned type = endpoint == kInterruptIn ? 1 : 3;
    // Capacity comes before actual: a 64-byte read that got 16 bytes ends in "64 16 0" and 32 hex
    // digits.
    std::fprintf(file_, "USBDEVFS_REAPURBNDELAY 0 %u %u %d 0 %zu %zu 0 ", type, static_cast<unsigned>(endpoint), status,
                 capacity, actual);
    for (std::size_t i = 0; i < count; ++i) std::fprintf(file_, "%02X", bytes[i]);
    std::fputc('\n', file_);
    // Keeps the finished lines on disk even if the process is killed before the destructor runs.
    std::fflush(file_);
}

}  // namespace garmin_usb_sim
