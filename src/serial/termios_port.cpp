#include "serial/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "serial/clock.h"

namespace tesk {

namespace {

struct SpeedRow {
    long bits_per_second;
    speed_t constant;
};

constexpr SpeedRow kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800},
};

// A write that cannot make progress for this long is given up: the device
// takes no bytes at all (a stuck adapter), and the run must not hang on it.
constexpr int kWriteStallMs = 10000;

int remaining_ms(int64_t deadline_ms) {
    const int64_t left = deadline_ms - link_clock().now_ms();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

}  // namespace

bool speed_constant(long speed, speed_t& constant) {
    for (const SpeedRow& row : kSpeeds)
        if (row.bits_per_second == speed) {
            constant = row.constant;
            return true;
        }
    return false;
}

TermiosPort::~TermiosPort() {
    if (fd_ >= 0) ::close(fd_);
}

PortOpenError TermiosPort::open(const std::string& path, long speed) {
    error_ = 0;
    lost_ = false;
    // Non-blocking: a serial line without carrier would otherwise block the
    // open; reads never block anyway, since every read follows a poll.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = errno;
        return PortOpenError::open;
    }
    // No sharing: a second program opening the receiver would steal bytes.
    if (::ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return PortOpenError::open;
    }
    if (::tcgetattr(fd_, &saved_) != 0) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return PortOpenError::read_settings;
    }
    // Fully raw: a fresh pseudo-terminal or USB adapter starts canonical with
    // echo, output processing and XON/XOFF, each of which loses or changes
    // bytes of a binary protocol.
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    // With VMIN 1 a read of a non-blocking descriptor with nothing waiting
    // fails with EAGAIN; with VMIN 0 it would return 0, which cannot be told
    // from the end of the line.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    speed_t constant{};
    if (!speed_constant(speed, constant) || cfsetispeed(&raw, constant) != 0 || cfsetospeed(&raw, constant) != 0) {
        error_ = EINVAL;
        ::close(fd_);
        fd_ = -1;
        return PortOpenError::write_settings;
    }
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
        return PortOpenError::write_settings;
    }
    // DTR and RTS raised and held: some receivers take their power or their
    // "host present" signal from them. A pseudo-terminal has no modem lines
    // and refuses; that is no error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd_, TIOCMBIS, &lines);
    ::tcflush(fd_, TCIFLUSH);
    return PortOpenError::none;
}

bool TermiosPort::close() {
    if (fd_ < 0) return true;
    if (lost_) {
        // The device is gone: there is nothing left to drain or restore.
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    ::tcdrain(fd_);
    bool restored = true;
    if (::tcsetattr(fd_, TCSANOW, &saved_) != 0) {
        error_ = errno;
        restored = false;
    }
    ::close(fd_);
    fd_ = -1;
    return restored;
}

bool TermiosPort::write(const uint8_t* bytes, std::size_t count) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kWriteStallMs);
        if (ready == 0 || (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
    return true;
}

InputState TermiosPort::wait_input(int64_t deadline_ms) {
    if (fd_ < 0 || lost_) return InputState::lost;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline_ms));
        if (ready < 0) {
            if (errno == EINTR) continue;
            lost_ = true;
            return InputState::lost;
        }
        if (ready == 0) {
            if (remaining_ms(deadline_ms) > 0) continue;
            return InputState::timeout;
        }
        if (p.revents & POLLIN) return InputState::ready;
        // Hang-up or error without data: the device went away (an unplugged
        // adapter, a simulator that ended). Reporting it stops the caller
        // from spinning on a descriptor that is always "readable".
        lost_ = true;
        return InputState::lost;
    }
}

long TermiosPort::read_waiting(uint8_t* into, std::size_t capacity) {
    if (fd_ < 0 || lost_) return -1;
    for (;;) {
        const ssize_t n = ::read(fd_, into, capacity);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // End of file or EIO: the device is gone.
        lost_ = true;
        return -1;
    }
}

void TermiosPort::drain() {
    if (fd_ >= 0 && !lost_) ::tcdrain(fd_);
}

}  // namespace tesk
