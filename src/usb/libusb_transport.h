// Garmin USB units through libusb-1.0: finding them (vendor 0x091E with a
// vendor-specific interface; a unit that mounts as a drive has none), opening
// one, claiming interface 0 and its interrupt-IN, bulk-IN and bulk-OUT
// endpoints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usb/usb_transport.h"

namespace tesk {

inline constexpr uint16_t kGarminVendorId = 0x091E;

struct GarminUsbUnit {
    int bus = 0;
    int address = 0;
    uint16_t product_id = 0;
};

// The Garmin protocol units on the bus, in libusb's order; empty (with a
// message on the error stream) when libusb cannot start.
std::vector<GarminUsbUnit> list_garmin_usb_units();

// Opens the index-th unit of list_garmin_usb_units. On failure a message says
// why (a permission failure with the udev rule that fixes it, a kernel driver
// that holds the unit with how to unload it) and nullptr comes back.
std::unique_ptr<UsbTransport> open_garmin_usb_unit(std::size_t index);

// The udev rule that gives users access to Garmin USB units (the text of
// contrib/51-garmin-usb.rules).
extern const char* const kGarminUdevRule;

}  // namespace tesk
