// The run's one serial port: which device COM1-COM4 names, opening it once
// per run with the errors reported as the user sees them, the port the link
// layers talk to, and buffered byte input on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/port.h"

namespace tesk {

// Speeds a receiver family gets when -6 gave none.
inline constexpr long kGarminDefaultSpeed = 9600;
inline constexpr long kLowranceDefaultSpeed = 115200;


// The device of COMn (n = 1-4): the environment variable TESK_COMn when set
// and not empty, else /dev/ttyS(n-1).
std::string com_device_path(int com_number);

// Opens COM(port_index + 1), the port of the -2/-3/-4 options, at the speed,
// unless the port is open:
// installs the termination signal handlers, opens and configures the device
// and sets link_state.port_open. A port number outside 1-4 is message 15;
// a device that cannot be opened or configured ends the run with "Comm error
// 1/2/3" and exit code 7.
void open_serial_port(int port_index, long speed);

// Closes and opens the port again at another speed (a speed search); the
// receiver_identified flag is left alone.
void reopen_serial_port(long speed);

// The port the link layers use: the opened termios port, or the one a test
// set. Only valid while link_state.port_open is set.
Port& active_port();

// Tests: make `port` the active port and mark the port open (nullptr: no
// port, link_state.port_open cleared). The caller owns the port.
void set_active_port(Port* port);

// Buffered input on the active port, for link layers that look at one byte
// at a time.
enum class ByteResult { byte, timeout, lost };
// The next byte when one is waiting or arrives before the link clock reaches
// deadline_ms.
ByteResult read_byte_until(int64_t deadline_ms, uint8_t& byte);
// True when a byte can be read now (buffered or waiting on the port); never
// waits.
bool bytes_waiting();
// Bytes read from the port and not yet taken (no system call).
std::size_t buffered_input();
// How long one byte takes on the line (10 bits at the port's speed), in
// microseconds; 0 for a port without a line speed (a test's).
int64_t byte_time_us();

// Gives back the byte read_byte_until returned last: the next read returns
// it again.
void unread_byte();

// Sets the port's state back to that of a run that has opened nothing yet.
void reset_serial_port();

}  // namespace tesk
