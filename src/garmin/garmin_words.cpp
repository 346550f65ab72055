#include "garmin/garmin_words.h"

#include "base/text_helpers.h"

namespace tesk {

namespace {

using F = GarminFunction;

// Every letter of a Garmin input word, in one place: the option scanner queues
// these, the input dispatch turns them into functions.
constexpr GarminLetter kGarminLetters[] = {
    {'T', F::tracks, false},    {'W', F::waypoints, false}, {'R', F::routes, false},     {'D', F::identity, false},
    {'I', F::time, false},      {'P', F::position, true},   {'A', F::almanac, false},    {'X', F::proximity, false},
    {'V', F::voltages, false},  {'G', F::pvt, true},        {'J', F::protocols, false},  {'Q', F::none, false},
};

}  // namespace

const GarminLetter* find_garmin_letter(char letter) {
    for (const auto& row : kGarminLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

bool is_garmin_word(const std::string& word) { return starts_with_nocase(word, "G45"); }

}  // namespace tesk
