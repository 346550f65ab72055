#include "lowrance/lowrance_words.h"

#include "base/text_helpers.h"
#include "lowrance/lowrance_downloads.h"
#include "lowrance/lowrance_ident.h"

namespace tesk {

namespace {

// Every letter of a Lowrance input word, in one place: the option scanner
// queues these, the input dispatch runs their functions.
constexpr LowranceLetter kLowranceLetters[] = {
    {'1', [](long, long) { lowr_download_trail(1); }, false},
    {'2', [](long, long) { lowr_download_trail(2); }, false},
    {'W', lowr_download_waypoints, false},
    {'S', lowr_download_waypoints, true},
    {'R', [](long, long) { lowr_download_routes(); }, false},
    {'I', [](long, long) { lowr_download_icons(); }, false},
    {'D', [](long, long) { print_lowr_id(); }, false},
};

}  // namespace

const LowranceLetter* find_lowrance_letter(char letter) {
    for (const auto& row : kLowranceLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

bool is_lowrance_word(const std::string& word) { return starts_with_nocase(word, "LWR"); }

}  // namespace tesk
