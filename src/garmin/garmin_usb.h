// The Garmin application protocols over USB: the port word that picks a USB
// unit (TESK_COMn=usb, usb:N, usb:list), the session start, and the packet
// layer under the same packets as the serial link. USB carries every packet
// whole and checked, so there are no acknowledgements on the wire: each
// packet sent is taken as acknowledged at once.
#pragma once

#include <string>

#include "usb/usb_transport.h"

namespace tesk {

// True for a port device that names a USB unit: "usb" or "usb:...".
bool is_usb_port(const std::string& device);

// Opens the USB unit the port word names and starts its session; afterwards
// every Garmin packet goes over it. "usb" and "usb:0" are the first Garmin
// USB unit found, "usb:N" the N-th (from 0), "usb:list" lists the units and
// ends the run. A unit that does not answer the session start ends the run as
// a silent receiver.
void open_garmin_usb(const std::string& device);

// Tests: the transport open_garmin_usb uses instead of a real unit (nullptr:
// the real ones again). The caller owns it.
void set_garmin_usb_transport(UsbTransport* transport);

// Back to a run that has opened no USB unit.
void reset_garmin_usb();

}  // namespace tesk
