// The Lowrance/Eagle receiver words: "LWR" and one function letter (-i LWRW,
// -o LWR1).
#pragma once

#include <string>
#include "store/session.h"

namespace tesk {

struct LowranceLetter {
    char letter;
    // What the input word asks the receiver for; LWRSn,m gives the numbers
    // n and m (0 when absent).
    void (*read)(Session& session, long first_number, long second_number);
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
