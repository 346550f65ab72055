#include "serial/link_state.h"

#include <csignal>

namespace tesk {

LinkState link_state;

namespace {

// Read by the signal handler: plain data, the descriptors written last so a
// handler never sees a descriptor without its settings.
struct SignalRestoreState {
    termios port_settings{};
    termios console_settings{};
    volatile sig_atomic_t port_fd = -1;
    volatile sig_atomic_t console_fd = -1;
};

SignalRestoreState signal_restore;

}  // namespace

void remember_port_settings(int fd, const termios& saved) {
    signal_restore.port_fd = -1;
    if (fd >= 0) signal_restore.port_settings = saved;
    signal_restore.port_fd = fd;
}

void remember_console_settings(int fd, const termios& saved) {
    signal_restore.console_fd = -1;
    if (fd >= 0) signal_restore.console_settings = saved;
    signal_restore.console_fd = fd;
}

void restore_terminal_from_signal() {
    if (signal_restore.port_fd >= 0) tcsetattr(signal_restore.port_fd, TCSANOW, &signal_restore.port_settings);
    if (signal_restore.console_fd >= 0)
        tcsetattr(signal_restore.console_fd, TCSANOW, &signal_restore.console_settings);
}

void reset_link_state() { link_state = LinkState{}; }

}  // namespace tesk
