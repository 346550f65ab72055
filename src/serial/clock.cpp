/*
 * Supplies the time base for waits on the serial link: link_clock hands out the monotonic system
 * clock unless set_link_clock installed another, which stays owned by its caller and must outlive
 * its use.
 */
#include "serial/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tesk {

namespace {

class MonotonicClock final : public Clock {
public:
    int64_t now_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    void sleep_until_ms(int64_t when_ms) override {
        timespec ts{static_cast<time_t>(when_ms / 1000), static_cast<long>((when_ms % 1000) * 1000000)};
        // The wake-up time is absolute, so starting again after a signal does not lengthen the
        // sleep.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

struct ClockState {
    MonotonicClock monotonic;
    Clock* installed = nullptr;
};

ClockState clock_state;

}  // namespace

Clock& link_clock() { return clock_state.installed ? *clock_state.installed : clock_state.monotonic; }

void set_link_clock(Clock* clock) { clock_state.installed = clock; }

int64_t link_timeout_ms(int64_t protocol_ms) {
    const char* divisor_text = std::getenv("TESK_TIMEOUT_DIVISOR");
    if (!divisor_text || !*divisor_text) return protocol_ms;
    const long divisor = std::strtol(divisor_text, nullptr, 10);
    // Text that is no number parses as 0 and leaves the time-out unchanged.
    if (divisor <= 1) return protocol_ms;
    const int64_t shortened = protocol_ms / divisor;
    return shortened < 1 ? 1 : shortened;
}

}  // namespace tesk
