/*
 * Turns the text of filter arguments into numbers in base units: seconds, metres, metres a second,
 * or seconds since 1970. number_prefix reads the unsigned number at the front of a text, and
 * find_unit matches what follows it against a table of factors; the distance and speed parsers
 * share number_with_unit for this, while durations loop over several pairs. Dates and clock times
 * go through digits, which takes fixed-width fields. Results come back through a reference, and
 * the return value tells whether the text was accepted.
 */
#include "filters/arguments.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "geo/date_text.h"

namespace tesk {

namespace {

// One accepted spelling and the factor that turns a number in that unit into the base unit of its
// table.
struct Unit {
    const char* name;
    double factor;
};

constexpr Unit kDurationUnits[] = {{"s", 1}, {"min", 60}, {"h", 3600}, {"d", 86400}, {"w", 604800}};
constexpr Unit kDistanceUnits[] = {{"m", 1}, {"km", 1000}, {"mi", 1609.344}, {"nm", 1852}, {"ft", 0.3048}};
// The .0 in 3600.0 matters: 1852 / 3600 in whole numbers would be 0.
constexpr Unit kSpeedUnits[] = {{"km/h", 1 / 3.6}, {"kmh", 1 / 3.6}, {"m/s", 1}, {"kn", 1852 / 3600.0},
                                {"mph", 1609.344 / 3600}};

// A leading unsigned decimal number; its length, or 0.
std::size_t number_prefix(std::string_view text, double& value) {
    // "1.5h" gives 3, and ".5" and "5." are both numbers, but a lone "." has no digit and gives 0.
    // Signs and exponents are not taken, so "1e5" stops after the 1.
    std::size_t i = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    }
    if (!digits) return 0;
    // strtod needs a terminated string, which a string_view does not promise, so the prefix is
    // copied first.
    value = std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
    return i;
}

// The match is exact and case-sensitive: "km" is found, "KM" is not.
template <std::size_t N>
const Unit* find_unit(std::string_view text, const Unit (&units)[N]) {
    for (const Unit& unit : units)
        if (text == unit.name) return &unit;
    return nullptr;
}

// A number followed by one unit of the table (or, when bare, none).
template <std::size_t N>
bool number_with_unit(std::string_view text, const Unit (&units)[N], bool bare, double& value) {
    double number = 0;
    const std::size_t length = number_prefix(text, number);
    if (length == 0) return false;
    const std::string_view rest = text.substr(length);
    if (rest.empty()) {
        // The number is stored even when a bare one is refused, so a caller must not rely on value
        // after a false return.
        value = number;
        return bare;
    }
    const Unit* unit = find_unit(rest, units);
    if (!unit) return false;
    value = number * unit->factor;
    return true;
}

// Reads exactly count digits from the front and ignores what follows, so callers check the
// separators and the total length themselves.
bool digits(std::string_view text, std::size_t count, int& value) {
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool parse_plain_number(std::string_view text, double& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The whole text has to be used up, so "12x" fails. The sign was taken off before because
    // number_prefix stops at one.
    if (number_prefix(text, value) != text.size()) return false;
    if (negative) value = -value;
    return true;
}

bool parse_duration(std::string_view text, double& seconds, bool bare_seconds) {
    if (text.empty()) return false;
    // hh:mm[:ss]
    if (text.find(':') != std::string_view::npos) {
        int hours = 0, minutes = 0, secs = 0;
        const std::size_t colon = text.find(':');
        std::string_view h = text.substr(0, colon), rest = text.substr(colon + 1);
        // Six digits at most keep the hours within an int; "1:30:15" gives 1, 30 and 15, or 5415
        // seconds.
        if (h.empty() || h.size() > 6 || !digits(h, h.size(), hours)) return false;
        if (rest.size() != 2 && rest.size() != 5) return false;
        if (!digits(rest, 2, minutes) || minutes > 59) return false;
        if (rest.size() == 5 && (rest[2] != ':' || !digits(rest.substr(3), 2, secs) || secs > 59)) return false;
        seconds = hours * 3600.0 + minutes * 60.0 + secs;
        return true;
    }
    // One or more number-unit pairs, larger units first is not required.
    double total = 0;
    bool any = false;
    while (!text.empty()) {
        double number = 0;
        const std::size_t length = number_prefix(text, number);
        if (length == 0) return false;
        text.remove_prefix(length);
        std::size_t letters = 0;
        while (letters < text.size() && text[letters] >= 'a' && text[letters] <= 'z') ++letters;
        if (letters == 0) {
            // A number without a unit has to be the whole text: "90" can pass, "1h30" cannot,
            // because a pair came before it.
            if (!text.empty() || any || !bare_seconds) return false;
            seconds = number;
            return true;
        }
        const Unit* unit = find_unit(text.substr(0, letters), kDurationUnits);
        if (!unit) return false;
        // Pairs add up in whatever order they come: "1h30min" is 3600 + 1800 = 5400.
        total += number * unit->factor;
        any = true;
        text.remove_prefix(letters);
    }
    seconds = total;
    return true;
}

bool parse_distance(std::string_view text, double& metres, bool bare_metres) {
    return number_with_unit(text, kDistanceUnits, bare_metres, metres);
}

bool parse_speed(std::string_view text, double& metres_per_second) {
    if (!number_with_unit(text, kSpeedUnits, true, metres_per_second)) return false;
    // A bare number is km/h.
    double number = 0;
    // number_with_unit left a bare number unscaled, so it is converted here: 36 becomes 10 metres
    // a second.
    if (number_prefix(text, number) == text.size()) metres_per_second = number / 3.6;
    return true;
}

bool parse_utc_time(std::string_view text, int64_t& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes first, since the indexing and substr calls after it rely on ten
    // characters being there.
    if (text.size() < 10 || !digits(text, 4, year) || text[4] != '-' || !digits(text.substr(5), 2, month) ||
        text[7] != '-' || !digits(text.substr(8), 2, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    std::string_view rest = text.substr(10);
    if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
    if (!rest.empty()) {
        if (rest[0] != 'T' && rest[0] != ' ') return false;
        rest.remove_prefix(1);
        if (rest.size() != 5 && rest.size() != 8) return false;
        if (!digits(rest, 2, hour) || rest[2] != ':' || !digits(rest.substr(3), 2, minute)) return false;
        if (rest.size() == 8 && (rest[5] != ':' || !digits(rest.substr(6), 2, second))) return false;
        if (hour > 23 || minute > 59 || second > 59) return false;
    }
    // A day the month does not have (Feb 30) is refused.
    const CalendarDate check = date_from_day_number(day_number(month, day, year));
    if (check.day != day || check.month != month) return false;
    // Moves the day count to one that starts in 1970. The sum is held in 64 bits so that the
    // multiplication by 86400 below cannot overflow an int.
    const int64_t days = static_cast<int64_t>(day_number(month, day, year)) + kUnixToGarminOffset / 86400;
    time = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace tesk
