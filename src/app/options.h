// The single-letter option scanner and the options it recognises.
#pragma once

#include <string>
#include <vector>

namespace tesk {

// Command-line option string; a letter followed by ':' takes an argument.
inline constexpr const char* kCommandLineOptions =
    "!12345:6:789:0aAb:B:c:C:dDeEf:F:GgH:h:i:I:j:J:KkLlm:M:nNo:O:p:P:q:Q:r:R:sSt:T:UuvVw:W:xXY:y:z:Z:";
// Options allowed on an in-file "!" line of the native text format.
inline constexpr const char* kInFileOptions = "aAb:B:c:C:dDeEm:j:J:kKlLM:nNp:P:q:Q:r:R:sSt:T:vVw:W:";

// The help line of one single-letter option (of several letters that share
// one meaning, such as -2, -3 and -4). Every letter of kCommandLineOptions, in
// either case, has a row; --help and the manual list them in this order.
struct ShortOptionHelp {
    const char* letters;        // lower case, e.g. "a" or "234"
    const char* argument_form;  // the argument as the help shows it ("y|n"), or ""
    const char* help;           // one line
};
const ShortOptionHelp* short_options_begin();
const ShortOptionHelp* short_options_end();
// The letter an option is applied as: upper and lower case mean the same, and
// -v and -V mean -5.
int fold_option(int option);

struct OptionScanner {
    int next_word = 1;          // index of the next word
    std::size_t position = 1;   // position inside the current word
    std::string option_argument;
    int option_char = 0;
};

// Where an option is met: the command line, or an in-file option line.
enum class OptionSource { command_line, in_file };

// Returns the next option character, '?' for a rejected option of an in-file
// line, or -1 when the options are exhausted. On the command line a bad option
// prints the scanner report and ends the run with exit code 0.
int scan_option(OptionScanner& scanner, const std::vector<std::string>& words, const char* option_string,
                OptionSource source);

// Applies one option as it is met (option character as returned by the scanner).
void apply_option(int option, const std::string& argument, OptionSource source);

// Scans and applies every option of the command line (words[0] is the program).
void scan_command_line(const std::vector<std::string>& words);

// An in-file option line "! -x ..." of the native text format: its options
// act as on the command line, and nothing in it ends the run.
void apply_option_line(const std::string& line);

void push_files(const std::string& command);
void queue_garmin_commands(const std::string& argument);
void queue_lowrance_commands(const std::string& argument);

}  // namespace tesk
