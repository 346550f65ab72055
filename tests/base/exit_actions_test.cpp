/*
 * Registers actions, runs them by calling run_exit_actions() directly instead of ending the
 * process, then looks at what changed in a scratch directory or on a pseudo-terminal. The ids
 * returned by registration let an action be changed or withdrawn before the run.
 */
#include "base/exit_actions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace tesk {
namespace {

TEST(ExitActions, RemoveTheFilesStillRegisteredOnly) {
    ScratchDir dir("exit_actions");
    for (const char* name : {"kept", "removed", "first_try", "second_try"}) dir.write(name, "x");
    const ExitActionId kept = add_exit_unlink((dir.file("kept")).c_str());
    add_exit_unlink((dir.file("removed")).c_str());
    const ExitActionId retried = add_exit_unlink((dir.file("first_try")).c_str());
    ASSERT_NE(kept, kNoExitAction);
    // The action now names second_try, so first_try survives the run and second_try goes.
    ASSERT_TRUE(change_exit_unlink(retried, (dir.file("second_try")).c_str()));
    remove_exit_action(kept);
    remove_exit_action(kNoExitAction);  // nothing registered: nothing happens
    run_exit_actions();
    EXPECT_EQ(dir.listing(), "first_try\nkept\n");
    run_exit_actions();  // the actions ran once and are gone
    EXPECT_EQ(dir.listing(), "first_try\nkept\n");
    // A path of 5000 characters is refused at registration.
    EXPECT_EQ(add_exit_unlink(std::string(5000, 'a').c_str()), kNoExitAction);
}

TEST(ExitActions, PutTerminalSettingsBack) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios saved{};
    ASSERT_EQ(::tcgetattr(terminal, &saved), 0);
    ASSERT_NE(add_exit_terminal_restore(terminal, saved), kNoExitAction);
    termios raw = saved;
    ::cfmakeraw(&raw);
    // Raw mode clears flags such as ECHO and ICANON, so the comparisons below depend on the
    // restore having run.
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    run_exit_actions();
    termios now{};
    ASSERT_EQ(::tcgetattr(terminal, &now), 0);
    EXPECT_EQ(now.c_lflag, saved.c_lflag);
    EXPECT_EQ(now.c_iflag, saved.c_iflag);
    ::close(terminal);
    ::close(master);
}

}  // namespace
}  // namespace tesk
