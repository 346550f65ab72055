#include "serial/link_state.h"

#include <cstdio>
#include <utility>

#include "base/exit_actions.h"
#include "base/messages.h"
#include "base/run_steps.h"

namespace tesk {

LinkState link_state;

namespace {

// The exit actions that put the port's and the console's settings back on
// every way out, a signal included.
struct TerminalRestoreActions {
    ExitActionId port = kNoExitAction;
    ExitActionId console = kNoExitAction;
};

TerminalRestoreActions terminal_restore;

void replace_action(ExitActionId& action, int fd, const termios& saved) {
    remove_exit_action(std::exchange(action, kNoExitAction));
    if (fd >= 0) action = add_exit_terminal_restore(fd, saved);
}

// Every end of the run: the port closed (closing waits until everything
// written has gone out on the line, so the receiver gets the last packet
// whole), the console's mode back, and a word when the receiver fell silent.
void release_link() {
    if (link_state.port_open) close_port();
    restore_console();
    if (link_state.receiver_silent) {
        std::fputs("GPS Receiver not responding.\n", stderr);
        if (!link_state.port_name.empty()) std::fprintf(stderr, "No answer on %s.\n", link_state.port_name.c_str());
    }
}

const RunEndStep release_link_at_end{&release_link};

}  // namespace

void remember_port_settings(int fd, const termios& saved) { replace_action(terminal_restore.port, fd, saved); }

void remember_console_settings(int fd, const termios& saved) { replace_action(terminal_restore.console, fd, saved); }

void end_run_receiver_silent() {
    link_state.receiver_silent = true;
    terminate(5);
}

void reset_link_state() { link_state = LinkState{}; }

}  // namespace tesk
