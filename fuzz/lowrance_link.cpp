// libFuzzer target: a Lowrance/Eagle unit that answers with arbitrary bytes.
// The input is everything the unit sends; the host identifies it and runs
// every download until the bytes are used up (the device is then gone and the
// run ends as with a silent unit). Time-outs pass at once on a manual clock.
#include <cstdint>
#include <cstdio>

#include "base/messages.h"
#include "app/run.h"
#include "lowrance/lowrance_downloads.h"
#include "lowrance/lowrance_ident.h"
#include "tests/support/memory_port.h"
#include "tests/support/test_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tesk;
    reset_run_state();
    ManualClock clock;
    MemoryPort port(clock);
    port.give(std::vector<uint8_t>(data, data + size));
    port.lost = true;
    set_link_clock(&clock);
    set_active_port(&port);
    set_terminate_hook(unwind_run_end);
    try {
        lowr_open_device(current, stores);
        Session session{current, stores};
        lowr_download_waypoints(session, 0, 0);
        lowr_download_routes(current, stores);
        lowr_download_icons(current, stores);
        lowr_download_trail(current, stores, 1);
        lowr_download_trail(current, stores, 2);
    } catch (const RunEnded&) {
    }
    set_terminate_hook(nullptr);
    set_active_port(nullptr);
    set_link_clock(nullptr);
    return 0;
}
