// Run lists and flags of the run sequence, the option scanner and the dispatch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/input_type.h"

namespace tesk {

inline constexpr std::size_t kMaxRunListEntries = 19;

struct RunState {
    std::string program_path;              // first command-line word as started
    std::vector<std::string> input_list;   // inputs in command-line order
    std::vector<std::string> output_list;  // outputs in command-line order

    bool message_10_shown = false;

    std::FILE* log_file = nullptr;  // traffic log of -z / -Z

    // Input dispatch.
    long inputs_recognized = 0;
    std::string input_path;          // file being read
    std::FILE* input_file = nullptr; // open input of the current reader
    InputOrigin input_origin;        // what it is and its modification time
    InputType input_type = InputType::unknown;
    int input_error_number = 0;      // errno of an input that could not be opened

    // Output dispatch.
    std::string current_output_name;
    bool data_source_announced = false;  // "# Data read from" printed (or skipped) once
    bool write_failed = false;           // an output could not be written completely
    bool input_incomplete = false;       // a receiver went away while it was read (what came is kept)

    // The exit code of the first input that could not be read as asked (0:
    // none), and whether an option of the command line was refused.
    int input_failure = 0;
    bool option_refused = false;
    bool scanning_command_line = false;  // set while the command line is scanned
};

extern RunState run;

}  // namespace tesk
