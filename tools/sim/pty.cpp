/*
 * Runs the simulator's end of a pseudo-terminal: it creates the pair, moves bytes through the
 * master side, and reads the host's port settings through the holder descriptor. Deadlines and
 * pacing use the monotonic clock, so setting the system time does not disturb them. Once
 * install_stop_handlers has run, a stop signal only sets stop_flag; the read, write and sleep
 * loops test it and end early.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

// This is the type a signal handler may portably write while the main flow reads it.
volatile sig_atomic_t stop_flag = 0;

void on_stop(int) { stop_flag = 1; }

// Ten bits per byte: 4800 baud gives 2083 microseconds, and 0 means no pacing.
int64_t byte_time_us(long baud) { return baud > 0 ? 10'000'000 / baud : 0; }

}  // namespace

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

int64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_until_us(int64_t when_us) {
    timespec ts{static_cast<time_t>(when_us / 1000000), static_cast<long>((when_us % 1000000) * 1000)};
    // The target is an absolute time, so resuming after a signal does not lengthen the sleep, and
    // a time already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stop_flag) {
    }
}

}  // namespace

void sleep_ms(int64_t ms) { sleep_until_us(now_us() + ms * 1000); }

bool open_pty(Pty& pty, bool raw) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        std::fprintf(stderr, "simulator: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    const char* name = ptsname(pty.master);
    if (!name) {
        std::fprintf(stderr, "simulator: no device name for the pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    pty.device = name;
    pty.holder = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.holder < 0) {
        std::fprintf(stderr, "simulator: cannot open %s: %s\n", name, std::strerror(errno));
        return false;
    }
    if (raw) {
        termios t{};
        tcgetattr(pty.holder, &t);
        cfmakeraw(&t);
        tcsetattr(pty.holder, TCSANOW, &t);
    }
    int flags = fcntl(pty.master, F_GETFL);
    // Without blocking, read and write return at once when they cannot proceed, and the loops
    // below wait in poll with a limit.
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

void announce(const Pty& pty) {
    std::printf("%s\n", pty.device.c_str());
    std::fflush(stdout);
}

long read_until(Pty& pty, uint8_t* into, std::size_t capacity, int64_t deadline_ms) {
    for (;;) {
        if (stop_flag) return -1;
        const ssize_t n = ::read(pty.master, into, capacity);
        if (n > 0) return static_cast<long>(n);
        // On Linux the master reads EIO while nobody has the device side open, so it counts as
        // waiting, not as failure.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) return -1;
        const int64_t left = deadline_ms - now_ms();
        if (left <= 0) return 0;
        pollfd p{pty.master, POLLIN, 0};
        // Capped to fit poll's int argument; a longer wait goes round the loop again with the time
        // left recomputed.
        const int ready = ::poll(&p, 1, static_cast<int>(left > 100000 ? 100000 : left));
        // A hang-up (no host has the device open; the holder normally
        // prevents it) must not make the loop spin.
        if (ready > 0 && !(p.revents & POLLIN)) sleep_ms(10);
    }
}

bool write_bytes(Pty& pty, const uint8_t* bytes, std::size_t count) {
    const int64_t per_byte = byte_time_us(pty.baud);
    std::size_t done = 0;
    while (done < count) {
        if (stop_flag) return false;
        std::size_t chunk = count - done;
        if (per_byte > 0) {
            if (pty.line_free_us > now_us()) sleep_until_us(pty.line_free_us);
            chunk = 1;
        }
        const ssize_t n = ::write(pty.master, bytes + done, chunk);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (per_byte > 0) {
                // Counting from the later of the two times gives no credit for idle time: after a
                // pause bytes still go out one per interval, not in a burst.
                pty.line_free_us = std::max(now_us(), pty.line_free_us) + per_byte;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The line's buffer is full. Waiting at most 100 ms lets the loop look at stop_flag again.
        pollfd p{pty.master, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

void pace_input(Pty& pty, std::size_t count) {
    const int64_t per_byte = byte_time_us(pty.baud);
    if (per_byte > 0 && count > 0) sleep_until_us(now_us() + per_byte * static_cast<int64_t>(count));
}

long host_speed(const Pty& pty) {
    termios t{};
    // Both descriptors of the device side share one set of terminal settings, so the holder sees
    // the speed the host set.
    if (tcgetattr(pty.holder, &t) != 0) return 0;
    struct Pair {
        speed_t code;
        long baud;
    };
    static const Pair pairs[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                                 {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    const speed_t s = cfgetospeed(&t);
    for (const Pair& p : pairs)
        if (p.code == s) return p.baud;
    return 0;
}

void install_stop_handlers() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        // The flags stay 0, without SA_RESTART, so an interrupted wait returns and its loop sees
        // stop_flag.
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    // Writing to a closed pipe then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stop_flag != 0; }

}  // namespace sim
