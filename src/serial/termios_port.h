// The serial port on a POSIX terminal device: raw 8N1 at a chosen speed, no
// flow control, DTR and RTS raised, the settings found at open put back at
// close.
#pragma once

#include <termios.h>

#include <string>

#include "serial/port.h"

namespace tesk {

// Which step of opening failed; the numbers of the "Comm error n" messages.
enum class PortOpenError { none = 0, open = 1, read_settings = 2, write_settings = 3 };

class TermiosPort final : public Port {
public:
    TermiosPort() = default;
    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    // Opens the device read-write, not as controlling terminal, close-on-exec
    // and exclusive, sets it raw 8N1 at speed and flushes its input. On
    // failure the error number is in error_number() and nothing stays open.
    PortOpenError open(const std::string& path, long speed);
    // Puts the saved settings back (after the output has gone out) and closes
    // the device; a device found lost is only closed. Returns false when the settings could not be put back
    // (error_number() tells why); the device is closed either way.
    bool close();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int error_number() const { return error_; }
    const termios& saved_settings() const { return saved_; }

    bool write(const uint8_t* bytes, std::size_t count) override;
    InputState wait_input(int64_t deadline_ms) override;
    long read_waiting(uint8_t* into, std::size_t capacity) override;
    void drain() override;

private:
    int fd_ = -1;
    int error_ = 0;
    bool lost_ = false;
    termios saved_{};
};

// The termios speed constant for a speed in bits per second; false when the
// system has none for it.
bool speed_constant(long speed, speed_t& constant);

}  // namespace tesk
