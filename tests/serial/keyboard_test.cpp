// Keyboard polling with a pseudo-terminal as standard input: keys one at a
// time without echo and without waiting, the terminal's mode put back
// afterwards; and no key at all when standard input is no terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/clock.h"
#include "serial/keyboard.h"
#include "serial/link_state.h"
#include "sim/pty.h"

namespace tesk {
namespace {

// Makes `fd` the standard input for the lifetime of the object.
class StdinFrom {
public:
    explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(Keyboard, KeysArriveOneAtATimeUnechoedAndTheModeIsPutBack) {
    sim::Pty console;
    ASSERT_TRUE(sim::open_pty(console, false));
    termios before{};
    ASSERT_EQ(tcgetattr(console.holder, &before), 0);
    {
        StdinFrom input(console.holder);
        reset_keyboard();
        EXPECT_EQ(poll_key(), 0);  // nothing typed: no waiting, no key
        termios during{};
        ASSERT_EQ(tcgetattr(console.holder, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl+C must still interrupt";

        // Typed without a line end: a cooked terminal would hold them back.
        ASSERT_EQ(::write(console.master, "xY", 2), 2);
        sim::sleep_ms(20);
        EXPECT_EQ(poll_key(), 'x');
        EXPECT_EQ(poll_key(), 'Y');
        EXPECT_EQ(poll_key(), 0);
        char echoed[8];
        EXPECT_LE(::read(console.master, echoed, sizeof echoed), 0) << "keys were echoed";

        // A wait for a key ends with the key, or at its deadline.
        ASSERT_EQ(::write(console.master, "q", 1), 1);
        EXPECT_EQ(wait_for_key(link_clock().now_ms() + 2000), 'q');
        const int64_t start = link_clock().now_ms();
        EXPECT_EQ(wait_for_key(start + 50), 0);
        EXPECT_GE(link_clock().now_ms() - start, 50);

        restore_console();
        termios after{};
        ASSERT_EQ(tcgetattr(console.holder, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        reset_keyboard();
    }
    ::close(console.holder);
    ::close(console.master);
}

TEST(Keyboard, NoTerminalNoKey) {
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    {
        StdinFrom input(null);
        reset_keyboard();
        EXPECT_EQ(poll_key(), 0);
        reset_keyboard();
    }
    ::close(null);
}

}  // namespace
}  // namespace tesk
