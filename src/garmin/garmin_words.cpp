#include "garmin/garmin_words.h"

#include <iterator>

#include "base/text_helpers.h"

namespace tesk {

namespace {

using F = GarminFunction;

// Every letter of a Garmin input word, in one place: the option scanner queues
// these, the input dispatch turns them into functions.
constexpr GarminLetter kGarminLetters[] = {
    {'T', F::tracks, false, "download the tracks (-d sums their distances)"},
    {'W', F::waypoints, false, "download the waypoints"},
    {'R', F::routes, false, "download the routes"},
    {'D', F::identity, false, "show the receiver's identification"},
    {'I', F::time, false, "show the receiver's time"},
    {'P', F::position, true, "show the position, every N seconds until x is pressed (G45PN)"},
    {'A', F::almanac, false, "print the almanac as text (a file of it is uploaded again with -i FILE)"},
    {'X', F::proximity, false, "download the proximity waypoints"},
    {'V', F::voltages, false, "show the voltages"},
    {'G', F::pvt, true, "show N live position, velocity and time reports, or until x is pressed (G45GN)"},
    {'J', F::protocols, false, "show the protocols the receiver supports"},
    {'Q', F::none, false, nullptr},
};

}  // namespace

const GarminLetter* find_garmin_letter(char letter) {
    for (const auto& row : kGarminLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

const GarminLetter* garmin_letters_begin() { return std::begin(kGarminLetters); }
const GarminLetter* garmin_letters_end() { return std::end(kGarminLetters); }

bool is_garmin_word(const std::string& word) { return starts_with_nocase(word, "G45"); }

}  // namespace tesk
