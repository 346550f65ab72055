// What the simulated unit does with the records the host writes into it, and
// the checks a unit makes of them: slots within its capacities, record
// lengths, the order and extent of every memory write into a plot-trail
// buffer and the trail's checksum, the icon count announced against the
// icons sent, a trail by origin and deltas against its announced count.
// Every failed check is printed on the error stream and kept; a run with
// any makes the simulator exit with code 3.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lowrance_sim/unit.h"

namespace lowrance_sim {

struct UploadCheck {
    std::vector<std::string> problems;

    struct MemoryTrail {
        bool header = false;  // the 16-byte head has been written
        uint32_t next = 0;    // where the next write must start
    };
    std::map<int, MemoryTrail> memory_trails;  // by trail number

    bool origin_open = false;  // a trail by origin and deltas is arriving
    int origin_trail = 0;
    std::size_t origin_announced = 0;
    int last_block = -1;  // deltas of the previous block of that trail
    Trail origin_data;

    long icons_announced = -1;  // -1: no count announced yet
    long icons_received = 0;

    void problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The default trail buffer of a trail the contents do not lay out (bytes).
inline constexpr int kDefaultTrailBufferSize = 16 + 4 * 1000;

// Gives every trail of the unit a buffer, empty unless the contents filled it.
void prepare_upload_buffers(Unit& unit);
// The answer to a command that writes into the unit; nothing for other commands.
std::optional<Bytes> receive_upload(UploadCheck& check, Unit& unit, uint16_t code, const Bytes& data);
// Checks that every upload begun was finished.
void finish_uploads(UploadCheck& check);

}  // namespace lowrance_sim
