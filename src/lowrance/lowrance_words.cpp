/*
 * Turns the function letter of an LWR word into a download or report through one constant table,
 * whose captureless lambdas fit functions with other parameters to the shared read signature.
 */
#include "lowrance/lowrance_words.h"

#include <iterator>

#include "base/text_helpers.h"
#include "lowrance/lowrance_downloads.h"
#include "lowrance/lowrance_ident.h"

namespace tesk {

namespace {

// Every letter of a Lowrance input word, in one place: the option scanner
// queues these, the input dispatch runs their functions.
constexpr LowranceLetter kLowranceLetters[] = {
    {'1', [](Session& session, long, long) { lowr_download_trail(session.record, session.stores, 1); }, false,
     "download plot trail 1"},
    {'2', [](Session& session, long, long) { lowr_download_trail(session.record, session.stores, 2); }, false,
     "download plot trail 2"},
    {'W', lowr_download_waypoints, false, "download the waypoints"},
    {'S', lowr_download_waypoints, true, "download the waypoint slots A to B (LWRSA,B)"},
    {'R', [](Session& session, long, long) { lowr_download_routes(session.record, session.stores); }, false,
     "download the routes"},
    {'I', [](Session& session, long, long) { lowr_download_icons(session.record, session.stores); }, false,
     "download the icons"},
    {'D', [](Session&, long, long) { print_lowr_id(); }, false, "show the receiver's identification and capacities"},
};

}  // namespace

// The match is exact, so 'w' finds no row although 'W' does. The row returned is static: it stays
// valid and must not be freed.
const LowranceLetter* find_lowrance_letter(char letter) {
    // By reference, since the address of a row is returned; a copy would die with the loop.
    for (const auto& row : kLowranceLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

const LowranceLetter* lowrance_letters_begin() { return std::begin(kLowranceLetters); }
// One past the last row: a bound for loops, not to be dereferenced.
const LowranceLetter* lowrance_letters_end() { return std::end(kLowranceLetters); }

// Tests the prefix alone: "LWR" and "LWRX" pass too, though find_lowrance_letter has no row for
// 'X'.
bool is_lowrance_word(const std::string& word) { return starts_with_nocase(word, "LWR"); }

}  // namespace tesk
