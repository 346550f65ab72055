// The usage text of --help, made from the tables the program runs on: the
// options, the long options, the format rows, the receiver words, the
// environment variables and the exit codes.
#pragma once

#include <string>

namespace tesk {

// Every environment variable the program reads.
struct EnvironmentHelp {
    const char* name;
    const char* help;
};
const EnvironmentHelp* environment_begin();
const EnvironmentHelp* environment_end();

// A receiver word of an output (-o G45O ...).
struct OutputWordHelp {
    const char* word;
    const char* help;
};
const OutputWordHelp* output_words_begin();
const OutputWordHelp* output_words_end();

// What a file format is, for the help ("" for a format not described here).
const char* format_description(const char* extension);

// The whole text of --help.
std::string usage_text();

// Prints usage_text and ends the run with exit code 0.
[[noreturn]] void show_long_help();

}  // namespace tesk
