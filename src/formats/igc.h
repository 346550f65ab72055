// IGC flight logs (.IGC): the stored track as the gliding flight-log text format,
// date header records and one fix (B) record per track point.
#pragma once

namespace tesk {

// Writes every stored track point to run.current_output_name.
void write_igc();

}  // namespace tesk
