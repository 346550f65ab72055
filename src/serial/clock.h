// The one clock every receiver wait is measured against: monotonic
// milliseconds behind an interface that tests can replace, so a link layer
// driven from memory sees its time-outs pass without waiting for them.
#pragma once

#include <cstdint>

namespace tesk {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never goes back.
    virtual int64_t now_ms() = 0;
    // Sleeps until now_ms() has reached the given time.
    virtual void sleep_until_ms(int64_t when_ms) = 0;
};

// The clock the port and the link layers use; the system clock unless a test
// installed another. set_link_clock(nullptr) puts the system clock back.
Clock& link_clock();
void set_link_clock(Clock* clock);

// A receiver time-out of the protocol, in milliseconds, as the run uses it.
// Tests shorten every time-out at once with the environment variable
// TESK_TIMEOUT_DIVISOR=n (each time-out divided by n, at least 1 ms); without
// it the protocol's own values hold.
int64_t link_timeout_ms(int64_t protocol_ms);

}  // namespace tesk
