#include "serial/serial_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/messages.h"
#include "base/run_steps.h"
#include "serial/clock.h"
#include "serial/link_state.h"
#include "serial/termios_port.h"

namespace tesk {

namespace {

struct PortState {
    TermiosPort device;       // the real port
    Port* active = nullptr;   // the port the link layers use
    int com_number = 0;       // 1-4 once opened
    std::string device_path;  // of com_number
    long speed = 0;           // of the open termios port
    // Bytes read from the port and not yet taken by a link layer.
    uint8_t buffer[1024] = {};
    std::size_t start = 0;
    std::size_t end = 0;
};

PortState port_state;

bool is_missing_device(int error) { return error == ENOENT || error == ENXIO || error == ENODEV || error == EIO; }

[[noreturn]] void comm_error(PortOpenError step, int error, long speed) {
    const int com = port_state.com_number;
    const char* device = port_state.device_path.c_str();
    const std::string variable = "TESK_COM" + std::to_string(com);
    const char* named = std::getenv(variable.c_str());
    const bool from_variable = named && *named;
    if (step == PortOpenError::read_settings && error == ENOTTY) {
        // A file or another device that has no serial line settings.
        std::fprintf(stderr, "Cannot use COM%d (%s): it is not a serial device. Set %s to the receiver's device, "
                     "for example %s=/dev/ttyUSB0\n", com, device, variable.c_str(), variable.c_str());
        terminate(7);
    }
    std::fprintf(stderr, "Comm error %d. Error returned: %d\n", static_cast<int>(step), error);
    if (step == PortOpenError::open) {
        // On Linux a receiver is rarely on /dev/ttyS0: say how to name the
        // device it is on; a device the variable names that is not there is
        // most often a receiver not plugged in.
        if (is_missing_device(error) && from_variable)
            std::fprintf(stderr, "Cannot open COM%d (%s, named by %s): %s. The device is missing: is the "
                         "receiver plugged in?\n", com, device, variable.c_str(), std::strerror(error));
        else if (is_missing_device(error))
            std::fprintf(stderr,
                         "Cannot open COM%d (%s): %s. Set %s to the receiver's device, for example "
                         "%s=/dev/ttyUSB0\n",
                         com, device, std::strerror(error), variable.c_str(), variable.c_str());
        else
            std::fprintf(stderr, "Cannot open COM%d (%s): %s\n", com, device, std::strerror(error));
    } else if (step == PortOpenError::write_settings) {
        std::fprintf(stderr, "Cannot set COM%d (%s) to %ld baud: %s\n", com, device, speed, std::strerror(error));
    }
    terminate(7);
}

void open_device_at(long speed) {
    const PortOpenError step = port_state.device.open(port_state.device_path, speed);
    if (step != PortOpenError::none) comm_error(step, port_state.device.error_number(), speed);
    remember_port_settings(port_state.device.fd(), port_state.device.saved_settings());
    port_state.active = &port_state.device;
    port_state.start = port_state.end = 0;
    port_state.speed = speed;
    link_state.port_open = true;
}

// Fills the buffer from the port when it is empty; false when the port has
// nothing (or is lost, which `lost` then tells).
bool refill(bool& lost) {
    lost = false;
    if (port_state.start < port_state.end) return true;
    port_state.start = port_state.end = 0;
    const long n = port_state.active->read_waiting(port_state.buffer, sizeof port_state.buffer);
    if (n < 0) {
        lost = true;
        return false;
    }
    port_state.end = static_cast<std::size_t>(n);
    return n > 0;
}

}  // namespace

std::string com_device_path(int com_number) {
    const std::string variable = "TESK_COM" + std::to_string(com_number);
    if (const char* path = std::getenv(variable.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(com_number - 1);
}

void open_serial_port(int port_index, long speed) {
    if (link_state.port_open) return;
    int index = port_index < 0 ? 0 : port_index;
    if (index > 3) report_fatal_error(15);
    install_signal_handlers();
    port_state.com_number = index + 1;
    port_state.device_path = com_device_path(port_state.com_number);
    link_state.port_name = "COM" + std::to_string(port_state.com_number) + " (" + port_state.device_path + ")";
    open_device_at(speed);
}

void reopen_serial_port(long speed) {
    if (link_state.port_open) close_port();
    open_device_at(speed);
}

void close_port() {
    if (!link_state.port_open) return;
    link_state.port_open = false;
    port_state.start = port_state.end = 0;
    Port* active = port_state.active;
    port_state.active = nullptr;
    if (active != &port_state.device) return;  // a test's port
    remember_port_settings(-1, termios{});  // before the descriptor goes
    if (!port_state.device.close())
        std::fprintf(stderr, "Comm error 4. Error returned: %d\n", port_state.device.error_number());
}

Port& active_port() { return *port_state.active; }

void set_active_port(Port* port) {
    port_state.active = port;
    port_state.start = port_state.end = 0;
    link_state.port_open = port != nullptr;
}

ByteResult read_byte_until(int64_t deadline_ms, uint8_t& byte) {
    // Only buffered bytes are taken without a wait: reading an empty port
    // first would cost a failed read for every byte of a slow line.
    while (port_state.start == port_state.end) {
        switch (port_state.active->wait_input(deadline_ms)) {
            case InputState::ready: break;
            case InputState::timeout: return ByteResult::timeout;
            case InputState::lost: return ByteResult::lost;
        }
        bool lost = false;
        if (!refill(lost) && lost) return ByteResult::lost;
    }
    byte = port_state.buffer[port_state.start++];
    return ByteResult::byte;
}

bool bytes_waiting() {
    if (port_state.start < port_state.end) return true;
    return port_state.active->wait_input(link_clock().now_ms()) == InputState::ready;
}

std::size_t buffered_input() { return port_state.end - port_state.start; }

int64_t byte_time_us() {
    if (port_state.active != &port_state.device || port_state.speed <= 0) return 0;
    return 10'000'000 / port_state.speed;
}

void unread_byte() {
    if (port_state.start > 0) --port_state.start;
}

void reset_serial_port() {
    remember_port_settings(-1, termios{});
    if (port_state.active == &port_state.device) port_state.device.close();
    port_state.active = nullptr;
    port_state.start = port_state.end = 0;
    reset_link_state();
}

namespace {
const RunResetStep reset_at_start{&reset_serial_port};
}  // namespace

}  // namespace tesk
