// Writer of the native text format, to a .TXT file or the console.
#pragma once

#include "store/session.h"

namespace tesk {

class Output;

// Writes the whole store as native text. Every call starts with no attribute
// lines remembered, so each output carries all the attributes it needs.
void write_text_file(Output& out);
// The .TXT output of the dispatch: opens run.current_output_name and writes it.
void write_text_output(Session& session);
// Forgets the attribute lines remembered.
void reset_text_writer_state();

}  // namespace tesk
