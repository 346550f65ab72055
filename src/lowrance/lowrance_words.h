// The Lowrance/Eagle receiver words: "LWR" and one function letter (-i LWRW,
// -o LWR1).
#pragma once

#include <string>

namespace tesk {

// What an input word LWRx asks the receiver for.
enum class LowranceFunction : int {
    none = 0,
    plot_trail_1 = 1,
    plot_trail_2 = 2,
    waypoints = 3,  // LWRW, or LWRSn,m for the slots n to m
    routes = 4,
    icons = 5,
    identity = 6,   // software id
};

struct LowranceLetter {
    char letter;
    LowranceFunction function;
    bool takes_numbers;  // followed by digits and commas (LWRS1,20)
    const char* help;    // one line for --help
};

// The letter of an input word, or nullptr for a letter no input word has.
const LowranceLetter* find_lowrance_letter(char letter);
// Every row, for the help.
const LowranceLetter* lowrance_letters_begin();
const LowranceLetter* lowrance_letters_end();

// Whether a word begins with "LWR" in any letter case.
bool is_lowrance_word(const std::string& word);

}  // namespace tesk
