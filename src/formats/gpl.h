// GPS log files (.GPL): a binary track log of fixed 56-byte records, no header.
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file to its end; every complete record becomes a track point.
void read_gpl(Session& session);
// Writes every stored track point to run.current_output_name.
void write_gpl(Session& session);

}  // namespace tesk
