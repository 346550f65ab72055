// IGC flight logs (.IGC): the stored track as the gliding flight-log text format,
// date header records and one fix (B) record per track point.
#pragma once

#include "store/session.h"

namespace tesk {

// Writes every stored track point to run.current_output_name.
void write_igc(Session& session);

// Reads run.input_file: every B record (fix) becomes a track point with its
// time on the date of the HFDTE header (the day advancing when the time of
// day falls back, a flight over midnight) and its GNSS altitude, or its
// pressure altitude when the GNSS one is not given; the positions of the
// task (C records) become a route. Lines that are no valid record are
// reported and skipped.
void read_igc(Session& session);

}  // namespace tesk
