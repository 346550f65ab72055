// The termios port on a pseudo-terminal: it must make a cooked line fully
// raw (so no byte is changed, dropped or eaten as a control character), put
// the settings found back at close, time out without spinning and report a
// vanished device as lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "serial/clock.h"
#include "serial/serial_port.h"
#include "serial/termios_port.h"
#include "sim/pty.h"

namespace tesk {
namespace {

// Every byte that a cooked terminal treats specially, and the DLE of the
// Garmin frames.
const std::vector<uint8_t> kAwkwardBytes = {0x00, 0x03, 0x04, 0x08, 0x0a, 0x0d, 0x10, 0x11,
                                            0x13, 0x15, 0x17, 0x1a, 0x1c, 0x7f, 0x80, 0xff};

std::vector<uint8_t> read_master(int master, std::size_t want) {
    std::vector<uint8_t> got;
    const int64_t until = sim::now_ms() + 2000;
    while (got.size() < want && sim::now_ms() < until) {
        uint8_t b[64];
        const ssize_t n = ::read(master, b, sizeof b);
        if (n > 0)
            got.insert(got.end(), b, b + n);
        else
            sim::sleep_ms(2);
    }
    return got;
}

std::vector<uint8_t> read_port(TermiosPort& port, std::size_t want) {
    std::vector<uint8_t> got;
    while (got.size() < want && port.wait_input(link_clock().now_ms() + 2000) == InputState::ready) {
        uint8_t b[64];
        const long n = port.read_waiting(b, sizeof b);
        if (n <= 0) break;
        got.insert(got.end(), b, b + n);
    }
    return got;
}

TEST(TermiosPort, MakesACookedLineRawAndPutsItsSettingsBack) {
    sim::Pty pty;
    ASSERT_TRUE(sim::open_pty(pty, false));
    termios before{};
    ASSERT_EQ(tcgetattr(pty.holder, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh pty is expected to start cooked";

    TermiosPort port;
    ASSERT_EQ(port.open(pty.device, 9600), PortOpenError::none);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.holder, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));

    // Both directions carry every byte unchanged.
    ASSERT_TRUE(port.write(kAwkwardBytes.data(), kAwkwardBytes.size()));
    EXPECT_EQ(read_master(pty.master, kAwkwardBytes.size()), kAwkwardBytes);
    ASSERT_EQ(::write(pty.master, kAwkwardBytes.data(), kAwkwardBytes.size()),
              static_cast<ssize_t>(kAwkwardBytes.size()));
    EXPECT_EQ(read_port(port, kAwkwardBytes.size()), kAwkwardBytes);

    ASSERT_TRUE(port.close());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.holder, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    ::close(pty.holder);
    ::close(pty.master);
}

TEST(TermiosPort, WaitsWithoutSpinningAndReportsALostDevice) {
    sim::Pty pty;
    ASSERT_TRUE(sim::open_pty(pty, true));
    TermiosPort port;
    ASSERT_EQ(port.open(pty.device, 4800), PortOpenError::none);

    // Nothing waiting is not the end of the line.
    uint8_t none[8];
    EXPECT_EQ(port.read_waiting(none, sizeof none), 0);

    const int64_t start = link_clock().now_ms();
    clock_t cpu_before = std::clock();
    EXPECT_EQ(port.wait_input(start + 200), InputState::timeout);
    const int64_t waited = link_clock().now_ms() - start;
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 1000);
    // A wait is a poll, not a loop: far less CPU than wall time.
    EXPECT_LT(static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC, 0.05);

    // The other side goes away (an adapter unplugged, a simulator ended).
    ::close(pty.holder);
    ::close(pty.master);
    // The wait ends at once: "readable" (the end of the line is read as
    // such) or lost; the read then tells it is gone.
    const int64_t lost_at = link_clock().now_ms();
    EXPECT_NE(port.wait_input(lost_at + 5000), InputState::timeout);
    EXPECT_LT(link_clock().now_ms() - lost_at, 1000);
    uint8_t b[8];
    EXPECT_EQ(port.read_waiting(b, sizeof b), -1);
    EXPECT_EQ(port.wait_input(link_clock().now_ms() + 5000), InputState::lost);
    port.close();
}

TEST(TermiosPort, OpeningFailuresNameTheStepAndTheSystemError) {
    TermiosPort port;
    EXPECT_EQ(port.open("/nonexistent/tesk-port", 9600), PortOpenError::open);
    EXPECT_EQ(port.error_number(), ENOENT);
    EXPECT_FALSE(port.is_open());

    // A file is no terminal: its settings cannot be read.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tesk_port_not_a_tty";
    std::ofstream(file) << "x";
    EXPECT_EQ(port.open(file.string(), 9600), PortOpenError::read_settings);
    EXPECT_EQ(port.error_number(), ENOTTY);
    std::filesystem::remove(file);

    sim::Pty pty;
    ASSERT_TRUE(sim::open_pty(pty, false));
    EXPECT_EQ(port.open(pty.device, 12345), PortOpenError::write_settings);
    EXPECT_EQ(port.error_number(), EINVAL);
    EXPECT_FALSE(port.is_open());

    // Exclusive use: a second opener is refused (root may override it).
    ASSERT_EQ(port.open(pty.device, 9600), PortOpenError::none);
    if (::geteuid() != 0) {
        TermiosPort second;
        EXPECT_EQ(second.open(pty.device, 9600), PortOpenError::open);
        EXPECT_EQ(second.error_number(), EBUSY);
    }
    port.close();
    ::close(pty.holder);
    ::close(pty.master);
}

TEST(SerialPort, ComPortsNameTheirDeviceOrTheVariableThatReplacesIt) {
    ::unsetenv("TESK_COM1");
    EXPECT_EQ(com_device_path(1), "/dev/ttyS0");
    ::setenv("TESK_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(com_device_path(3), "/dev/ttyUSB0");
    ::setenv("TESK_COM3", "", 1);
    EXPECT_EQ(com_device_path(3), "/dev/ttyS2");
    ::unsetenv("TESK_COM3");
}

}  // namespace
}  // namespace tesk
