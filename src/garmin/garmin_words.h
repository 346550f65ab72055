// The Garmin receiver words: "G45" and one function letter (-i G45T, -o G45O).
#pragma once

#include <string>
#include "store/session.h"

namespace tesk {

struct GarminLetter {
    char letter;
    // What the input word asks the receiver for, n the number of G45Pn or
    // G45Gn (0 when absent); nullptr for a letter the scanner queues but no
    // function answers (G45Q).
    void (*read)(Session& session, int n);
    bool takes_number;  // followed by a number of seconds (G45P5)
    const char* help;   // one line for --help; nullptr: not shown
};

// The letter of an input word, or nullptr for a letter no input word has.
const GarminLetter* find_garmin_letter(char letter);
// Every row, for the help.
const GarminLetter* garmin_letters_begin();
const GarminLetter* garmin_letters_end();

// Whether a word begins with "G45" in any letter case.
bool is_garmin_word(const std::string& word);

}  // namespace tesk
