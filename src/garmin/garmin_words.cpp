#include "garmin/garmin_words.h"

#include "base/text_helpers.h"
#include "garmin/garmin_reports.h"
#include "garmin/garmin_transfers.h"
#include "garmin/identify.h"

namespace tesk {

namespace {

// Every letter of a Garmin input word, in one place: the option scanner queues
// these, the input dispatch runs their functions.
constexpr GarminLetter kGarminLetters[] = {
    {'T', [](int) { get_track(); }, false},
    {'W', [](int) { get_waypoints(); }, false},
    {'R', [](int) { get_routes(); }, false},
    {'D', [](int) { print_product(); }, false},
    {'I', [](int) { show_time(); }, false},
    {'P', show_position, true},
    {'A', [](int) { get_almanac(); }, false},
    {'X', [](int) { get_proximity_waypoints(); }, false},
    {'V', [](int) { print_voltages(); }, false},
    {'G', show_pvt, true},
    {'J', [](int) { print_protocols(); }, false},
    {'Q', nullptr, false},
};

}  // namespace

const GarminLetter* find_garmin_letter(char letter) {
    for (const auto& row : kGarminLetters)
        if (row.letter == letter) return &row;
    return nullptr;
}

bool is_garmin_word(const std::string& word) { return starts_with_nocase(word, "G45"); }

}  // namespace tesk
