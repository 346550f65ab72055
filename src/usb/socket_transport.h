// The pipes of a simulated Garmin USB unit, reached over a Unix socket (the
// whole-program tests' unit, tools/garmin_usb_sim). Each transfer is one
// request and one answer:
//
//   request: operation ('R' read, 'W' write, 'C' clear a halt), pipe,
//            time-out in ms (4 bytes), length (4 bytes), the bytes written
//   answer:  UsbStatus (1 byte), length (4 bytes), the bytes read
//
// All numbers little-endian. A socket that closes is a unit that left the bus.
#pragma once

#include <memory>
#include <string>

#include "usb/usb_transport.h"

namespace tesk {

// Connects to the socket; nullptr with a message when nothing listens there.
std::unique_ptr<UsbTransport> open_socket_transport(const std::string& path);

}  // namespace tesk
