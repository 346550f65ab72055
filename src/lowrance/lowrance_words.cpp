#include "lowrance/lowrance_words.h"

#include <iterator>

#include "base/text_helpers.h"

namespace tesk {

namespace {

using F = LowranceFunction;

// Every letter of a Lowrance input word, in one place: the option scanner
// queues these, the input dispatch turns them into functions.
constexpr LowranceLetter kLowranceLetters[] = {
    {'1', F::plot_trail_1, false, "download plot trail 1"},
    {'2', F::plot_trail_2, false, "download plot trail 2"},
    {'W', F::waypoints, false, "download the waypoints"},
    {'S', F::waypoints, true, "download the waypoint slots A to B (LWRSA,B)"},
    {'R', F::routes, false, "download the routes"},
    {'I', F::icons, false, "download the icons"},
    {'D', F::identity, false, "show the receiver's identification and capacities"},
};

}  // namespace

const LowranceLetter* find_lowrance_letter(char letter) {
    for (const auto& row : kLowranceLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

const LowranceLetter* lowrance_letters_begin() { return std::begin(kLowranceLetters); }
const LowranceLetter* lowrance_letters_end() { return std::end(kLowranceLetters); }

bool is_lowrance_word(const std::string& word) { return starts_with_nocase(word, "LWR"); }

}  // namespace tesk
