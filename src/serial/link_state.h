// State of the serial link shared by the Garmin and Lowrance/Eagle sides.
#pragma once

#include <termios.h>

#include <string>

namespace tesk {

struct LinkState {
    bool port_open = false;            // a serial port was opened this run
    bool receiver_identified = false;  // a receiver answered its identification
    bool receiver_silent = false;      // a link layer gave up waiting for the receiver
    std::string port_name;             // "COM1 (/dev/ttyUSB0)" once a port was opened
};

extern LinkState link_state;

// A receiver that stays silent or vanishes ends the run with exit code 5;
// the end of the run says "GPS Receiver not responding.".
[[noreturn]] void end_run_receiver_silent();

// Back to the start of a run: no port, no receiver heard.
void reset_link_state();

// Restores the port's saved settings and closes it; nothing when no port is open.
void close_port();
// Gives the terminal its saved mode back (keyboard polling); safe to call always.
void restore_console();
// Settings every way out of the run puts back (an exit action, so the
// signal handler does it too): the port and the console record their
// descriptor and saved settings here when they change a device's mode, and
// forget them (fd -1) before they put them back themselves and close.
void remember_port_settings(int fd, const termios& saved);
void remember_console_settings(int fd, const termios& saved);

}  // namespace tesk
