// Arbitrary bytes as the answers of a Garmin receiver: the identification and
// a few more packets run on them from memory, each run ending wherever the
// link layer ends it. Shared by the fuzz target and its unit-test replay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run.h"
#include "garmin/garmin_link.h"
#include "garmin/garmin_packets.h"
#include "garmin/garmin_records.h"
#include "garmin/identify.h"
#include "tests/support/memory_port.h"
#include "tests/support/test_session.h"

namespace tesk {

// Returns the exit code the run ended with, or -1 when it was still going
// after identification and eight packets.
inline int feed_garmin_receiver_bytes(const uint8_t* data, std::size_t size) {
    reset_run_state();
    garmin_transfer.session = &test_session();  // records that arrive are stored, as in a download
    int exit_code = -1;
    {
        MemoryLink link;
        link.port.incoming.assign(data, data + size);
        link.port.lost = true;  // once the bytes are used up the receiver is gone
        try {
            identify_garmin();
            for (int i = 0; i < 8; ++i) next_packet();
        } catch (const RunEnded& end) {
            exit_code = end.code;
        }
    }
    reset_run_state();
    return exit_code;
}

}  // namespace tesk
