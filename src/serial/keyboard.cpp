/*
 * Reads single key presses from the terminal on standard input while other work goes on. Both
 * poll_key and wait_for_key first call prepare_console, which switches the terminal's mode once
 * and keeps the old mode in console_state; restore_console puts it back. Deadlines are measured on
 * link_clock, so they follow whichever clock is installed there.
 */
#include "serial/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/run_steps.h"
#include "serial/clock.h"
#include "serial/link_state.h"

namespace tesk {

namespace {

struct ConsoleState {
    bool prepared = false;   // prepare_console has run
    bool terminal = false;   // standard input is a terminal whose mode was changed
    termios saved{};         // its mode before
};

ConsoleState console_state;

}  // namespace

void prepare_console() {
    if (console_state.prepared) return;
    // Set before the checks below, so a failed attempt is neither repeated nor reported again on
    // every poll.
    console_state.prepared = true;
    if (!::isatty(STDIN_FILENO)) return;
    if (::tcgetattr(STDIN_FILENO, &console_state.saved) != 0) {
        std::fprintf(stderr, "GetConsoleMode Last Error:%d\n", errno);
        return;
    }
    termios keys = console_state.saved;
    // Keys one at a time and unechoed; Ctrl+C still raises the interrupt.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both values 0 a read returns at once, even when no key is waiting.
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    // Recorded before the mode changes, so an exit in between already finds the settings to put
    // back; a failed change withdraws the record.
    remember_console_settings(STDIN_FILENO, console_state.saved);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
        std::fprintf(stderr, "SetConsoleMode Last Error:%d\n", errno);
        remember_console_settings(-1, termios{});
        return;
    }
    console_state.terminal = true;
    if (::tcflush(STDIN_FILENO, TCIFLUSH) != 0) std::fprintf(stderr, "FlushConsoleInput Last Error:%d\n", errno);
}

int poll_key() {
    prepare_console();
    if (!console_state.terminal) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return 0;
    // A typed NUL byte comes back as 0 and therefore counts as no key.
    unsigned char key = 0;
    const ssize_t n = ::read(STDIN_FILENO, &key, 1);
    if (n != 1) return 0;
    // The character sign-extended, as a single-byte character code.
    return static_cast<signed char>(key);
}

int wait_for_key(int64_t deadline_ms) {
    prepare_console();
    for (;;) {
        // The key is looked for before the deadline is checked, so one already waiting is returned
        // even when the time has passed.
        if (const int key = poll_key()) return key;
        const int64_t left = deadline_ms - link_clock().now_ms();
        if (left <= 0) return 0;
        if (!console_state.terminal) {
            link_clock().sleep_until_ms(deadline_ms);
            return 0;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // The cap keeps the wait within an int; a longer one simply takes more rounds, as the time
        // left is worked out anew each time.
        const int ready = ::poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
        // A terminal that hung up stays "readable" without keys: wait the
        // time out instead of spinning on it.
        if ((ready < 0 && errno != EINTR) || (ready > 0 && !(p.revents & POLLIN))) {
            link_clock().sleep_until_ms(deadline_ms);
            return 0;
        }
    }
}

OperatorKey operator_key(int key) {
    if (key == 'x' || key == 'X') return OperatorKey::exit;
    if (key == 'y' || key == 'Y') return OperatorKey::abort;
    return OperatorKey::none;
}

OperatorKey poll_operator_key() { return operator_key(poll_key()); }

void restore_console() {
    if (!console_state.terminal) return;
    remember_console_settings(-1, termios{});
    ::tcsetattr(STDIN_FILENO, TCSANOW, &console_state.saved);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    // The prepared flag stays set, so later polls return 0 and leave the terminal alone until
    // reset_keyboard clears it.
    console_state.terminal = false;
}

void reset_keyboard() {
    // This must come first, because the assignment below wipes the saved mode it needs.
    restore_console();
    console_state = ConsoleState{};
}

namespace {
const RunResetStep reset_at_start{&reset_keyboard};
}  // namespace

}  // namespace tesk
