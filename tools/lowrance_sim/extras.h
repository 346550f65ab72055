// What the simulator adds to the unit of unit.h: receiving and checking the
// host's uploads (uploads.h) and playing a display (display.h). The main loop
// calls these four.
#pragma once

#include <cstdint>
#include <optional>

#include "lowrance_sim/display.h"
#include "lowrance_sim/uploads.h"

namespace lowrance_sim {

struct Extras {
    UploadCheck uploads;
    Display display;
};

// Options:
//   --display W,ROWS[,nogrey]   a display of ROWS memory rows of W pixels
// Returns the number of words used at argv[i], 0 when it is not one of these.
int extra_option(Extras& extras, int argc, char** argv, int i);
// After the unit's contents are laid out in memory.
void prepare_extras(Extras& extras, Unit& unit);
// The unit's answer to a command.
std::optional<Bytes> answer_with_extras(Extras& extras, Unit& unit, uint16_t code, const Bytes& data);
// At the end: false when any check failed (reported on the error stream).
bool finish_extras(Extras& extras);

}  // namespace lowrance_sim
