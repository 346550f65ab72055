// The Garmin receiver words: "G45" and one function letter (-i G45T, -o G45O).
#pragma once

#include <string>

namespace tesk {

// What an input word G45x asks the receiver for.
enum class GarminFunction : int {
    none = 0,  // a letter the scanner queues but no function answers (G45Q)
    tracks = 1,
    waypoints = 2,
    routes = 3,
    identity = 4,     // software id
    time = 5,
    position = 6,     // time and position every n seconds (G45Pn)
    almanac = 7,
    proximity = 8,
    voltages = 9,
    pvt = 12,         // position, velocity and time records (G45Gn)
    protocols = 14,   // the protocols the unit reports it supports
};

struct GarminLetter {
    char letter;
    GarminFunction function;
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
