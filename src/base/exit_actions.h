// Actions every way out of the run must take, also from a signal handler:
// temporary files to remove and terminal settings to put back. Each subsystem
// that creates such a thing registers it here and takes it back when it has
// dealt with it itself. Running the actions uses only async-signal-safe calls
// (unlink, tcsetattr), so the signal handler can run them.
#pragma once

#include <termios.h>

namespace tesk {

// Slot handle; kNoExitAction when nothing is registered.
using ExitActionId = int;
inline constexpr ExitActionId kNoExitAction = -1;

// Registers a file to remove. The path is copied; returns kNoExitAction when
// the path is too long or every slot is taken.
ExitActionId add_exit_unlink(const char* path);
// Points a registered removal at another path (a new try for a unique name).
bool change_exit_unlink(ExitActionId id, const char* path);
// Registers terminal settings to put back on descriptor fd.
ExitActionId add_exit_terminal_restore(int fd, const termios& settings);
// Forgets an action without running it (its owner has done the work). Taking
// back kNoExitAction does nothing.
void remove_exit_action(ExitActionId id);
// Runs every registered action and forgets them. Async-signal-safe.
void run_exit_actions();

}  // namespace tesk
