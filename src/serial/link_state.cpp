#include "serial/link_state.h"

#include <utility>

#include "base/exit_actions.h"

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

}  // namespace

void remember_port_settings(int fd, const termios& saved) { replace_action(terminal_restore.port, fd, saved); }

void remember_console_settings(int fd, const termios& saved) { replace_action(terminal_restore.console, fd, saved); }

void reset_link_state() { link_state = LinkState{}; }

}  // namespace tesk
