// Reader of the native text format and the line bridge every file reader uses.
#pragma once

#include <string>

namespace tesk {

// Reads run.input_file to its end, storing every record through store_line.
void read_text_file();
// Stores one line of the native text syntax; mode is the shift of
// parse_text_line (the native reader passes 1, every other reader 0).
void store_line(const std::string& line, int mode);

}  // namespace tesk
