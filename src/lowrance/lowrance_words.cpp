#include "lowrance/lowrance_words.h"

#include "base/text_helpers.h"

namespace tesk {

namespace {

using F = LowranceFunction;

// Every letter of a Lowrance input word, in one place: the option scanner
// queues these, the input dispatch turns them into functions.
constexpr LowranceLetter kLowranceLetters[] = {
    {'1', F::plot_trail_1, false}, {'2', F::plot_trail_2, false}, {'W', F::waypoints, false},
    {'S', F::waypoints, true},     {'R', F::routes, false},       {'I', F::icons, false},
    {'D', F::identity, false},
};

}  // namespace

const LowranceLetter* find_lowrance_letter(char letter) {
    for (const auto& row : kLowranceLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

bool is_lowrance_word(const std::string& word) { return starts_with_nocase(word, "LWR"); }

}  // namespace tesk
