/*
 * The single table here decides which letters may follow "G45" and which function each one runs;
 * lookup and help listing both read it, so one new row serves both. find_garmin_letter hands out a
 * pointer into this constant table, which stays valid for the whole run. A row may have a null
 * read or help, so a caller tests those after a successful lookup as well.
 */
#include "garmin/garmin_words.h"

#include <iterator>

#include "base/text_helpers.h"
#include "garmin/garmin_reports.h"
#include "garmin/garmin_transfers.h"
#include "garmin/identify.h"

namespace tesk {

namespace {

// Every letter of a Garmin input word, in one place: the option scanner queues
// these, the input dispatch runs their functions.
constexpr GarminLetter kGarminLetters[] = {
    {'T', [](Session&, int) { get_track(); }, false, "download the tracks (-d sums their distances)"},
    {'W', [](Session&, int) { get_waypoints(); }, false, "download the waypoints"},
    {'R', [](Session& session, int) { get_routes(session.stores); }, false, "download the routes"},
    {'D', [](Session&, int) { print_product(); }, false, "show the receiver's identification"},
    {'I', [](Session& session, int) { show_time(session.record); }, false, "show the receiver's time"},
    {'P', show_position, true, "show the position, every N seconds until x is pressed (G45PN)"},
    {'A', [](Session&, int) { get_almanac(); }, false, "print the almanac as text (-i FILE uploads such a file)"},
    {'X', [](Session&, int) { get_proximity_waypoints(); }, false, "download the proximity waypoints"},
    {'V', [](Session&, int) { print_voltages(); }, false, "show the voltages"},
    {'G', show_pvt, true, "show N position, velocity and time reports, or until x is pressed (G45GN)"},
    {'J', [](Session&, int) { print_protocols(); }, false, "show the protocols the receiver supports"},
    {'Q', nullptr, false, nullptr},
};

}  // namespace

const GarminLetter* find_garmin_letter(char letter) {
    // The comparison is exact: 't' does not match the row 'T', so a caller folds the case first.
    for (const auto& row : kGarminLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

const GarminLetter* garmin_letters_begin() { return std::begin(kGarminLetters); }
const GarminLetter* garmin_letters_end() { return std::end(kGarminLetters); }

// Looks at the prefix alone: "g45t" passes, and so does "G45Z", whose letter find_garmin_letter
// then turns down.
bool is_garmin_word(const std::string& word) { return starts_with_nocase(word, "G45"); }

}  // namespace tesk
