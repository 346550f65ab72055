// The long options ("--name", "--name=value", "--name value"): one table of
// rows, each with its argument form, its help line and the function that
// applies it. Features add their options as rows of this table; the help
// screens walk the same rows.
#pragma once

#include <string>
#include <vector>

#include "base/exit_codes.h"

namespace tesk {

enum class LongArgument {
    none,      // --name
    required,  // --name=VALUE or --name VALUE
    optional,  // --name or --name=VALUE
};

struct LongOption {
    const char* name;           // without the leading "--"
    LongArgument argument;
    const char* argument_form;  // the argument as the help shows it ("TIME|DISTANCE"), or ""
    const char* help;           // one line
    // Applies the option; returns nullptr when the argument was taken, else a
    // text saying what form was expected (the run then ends with the usage code).
    const char* (*apply)(const std::string& argument);
};

// What --help calls to print the whole help (it does not return).
void set_help_printer(void (*printer)());

const LongOption* long_options_begin();
const LongOption* long_options_end();
const LongOption* find_long_option(const std::string& name);

// Applies the long option in words[index] (which begins with "--" and is
// longer than "--"), taking its argument from the next word when it needs
// one and none follows '='. Returns the index of the next word to scan. An
// unknown option or a malformed argument prints a message naming the option
// and ends the run with kUsageExitCode.
int apply_long_option(const std::vector<std::string>& words, int index);

}  // namespace tesk
