/*
 * Turns the text of the attribute options into small numeric codes and stores them in the current
 * record or the settings, and turns codes back into names. A code is the index of a word in its
 * table, so reading and printing share the same tables and cannot disagree. Each parser keeps the
 * argument as given for messages, works on an upper-case copy, picks the target by the first
 * letters and looks up what follows. A value that is not recognised leaves its target as it was.
 */
#include "store/attributes.h"

#include <cstdio>
#include <string>

#include "base/messages.h"
#include "base/settings.h"
#include "base/text_helpers.h"
#include "store/record.h"

namespace tesk {

namespace {

// Codes are table indexes and start at 0, which leaves -1 free.
constexpr int kNotRecognized = -1;

// A value word: the name the text writer prints, and the upper-case letters
// that recognise it at the start of a word ('?': any character there).
struct AttributeWord {
    const char* name;
    const char* key;
};

// By code. The two colours beginning with B are told apart by their third
// letter (blAck, blUe).
constexpr AttributeWord kColours[] = {{"black", "B?A"}, {"red", "R"}, {"blue", "B?U"}, {"green", "G"}, {"yellow", "Y"}};
// The position is the code, so reordering a table would change the meaning of codes already
// stored. No key here begins another, so the order does not affect recognition.
constexpr AttributeWord kSizes[] = {{"vs", "VS"}, {"s", "S"}, {"m", "M"}, {"l", "L"}, {"vl", "VL"}};
// Here some keys do begin others: matched by its start, "NE" would stop at "N" and give 1 instead
// of 2. This table is therefore matched whole.
constexpr AttributeWord kAlignments[] = {{"nw", "NW"}, {"n", "N"},   {"ne", "NE"}, {"w", "W"},
                                         {"e", "E"},   {"sw", "SW"}, {"s", "S"},   {"se", "SE"}};
constexpr AttributeWord kWidths[] = {{"vt", "VT"}, {"t", "T"}, {"m", "M"}, {"k", "K"}, {"vk", "VK"}};
// The key of the last style is the star alone, so both "*" and "*H" give 2.
constexpr AttributeWord kStyles[] = {{"n", "N"}, {"ha", "H"}, {"*h", "*"}};
// No is 0 and yes is 1, so the code serves directly as the stored number of a switch.
constexpr AttributeWord kYesNo[] = {{"n", "N"}, {"y", "Y"}};

struct Vocabulary {
    const AttributeWord* words;
    std::size_t count;
    bool whole;  // the word must be the key itself, not begin with it
};

// N is deduced from the array, so a word added to a table is counted without further change.
template <std::size_t N>
constexpr Vocabulary vocabulary(const AttributeWord (&words)[N], bool whole = false) {
    return {words, N, whole};
}

Vocabulary vocabulary_of(AttributeWords words) {
    switch (words) {
        case AttributeWords::colour: return vocabulary(kColours);
        case AttributeWords::size: return vocabulary(kSizes);
        case AttributeWords::alignment: return vocabulary(kAlignments, true);
        case AttributeWords::width: return vocabulary(kWidths);
        case AttributeWords::style: return vocabulary(kStyles);
        // Leaves the switch for the return below it, which also gives the function a result for a
        // value outside the enumeration.
        case AttributeWords::yes_no: break;
    }
    return vocabulary(kYesNo);
}

// The text must already be upper-case, as the keys are. "BLACK" against "B?A" compares B, skips L
// and compares A, so it matches; "BLUE" fails at the third letter, and "BL" is shorter than the
// key and fails at once.
bool key_matches(std::string_view key, std::string_view text, bool whole) {
    if (text.size() < key.size() || (whole && text.size() != key.size())) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (key[i] != '?' && key[i] != text[i]) return false;
    return true;
}

// These wrappers give the lookups one common signature, so that parse_p can choose among them
// through a function pointer.
int colour_code(std::string_view text) { return attribute_code(AttributeWords::colour, text); }
int size_code(std::string_view text) { return attribute_code(AttributeWords::size, text); }
int width_code(std::string_view text) { return attribute_code(AttributeWords::width, text); }
int style_code(std::string_view text) { return attribute_code(AttributeWords::style, text); }
int switch_code(std::string_view text) { return attribute_code(AttributeWords::yes_no, text); }
int alignment_code(std::string_view text) { return attribute_code(AttributeWords::alignment, text); }

// A numbered default of the symbol tables: settings hold them as 16-bit numbers.
int symbol_number(std::string_view text) { return static_cast<int16_t>(leading_long(text)); }

// The option argument as the user gave it, for the messages (one line).
std::string shown(std::string_view argument) {
    std::string text(argument);
    strip_newlines(text);
    return text;
}

// Expects the upper-case text with its leading D: in "DG18" the G picks the setting and 18 is the
// number. The length test guarantees a letter and at least one character after it.
void parse_w_default(const std::string& text, const std::string& argument) {
    if (text.size() < 3) {
        std::printf("Illegal -w D<GSL> param %s\n", argument.c_str());
        std::fflush(stdout);
        return;
    }
    const int value = symbol_number(std::string_view(text).substr(2));
    switch (text[1]) {
        case 'G': settings.default_garmin_symbol = value; break;
        case 'S': settings.default_sa_object = value; break;
        case 'L': settings.default_lowrance_icon = value; break;
        case '2': settings.default_12xl_icon = value; break;
        default:
            std::printf("Illegal -w D<G2SL> param %s\n", argument.c_str());
            std::fflush(stdout);
            break;
    }
}

// For "X18,5" the comma is at 2 in the rest, giving 18 and 5. Without a comma neither half of the
// pair is changed.
void parse_w_pair(const std::string& text) {
    const std::string_view rest = std::string_view(text).substr(1);
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
        std::fprintf(stderr, "Illegal -w x option: X%s\n", std::string(rest).c_str());
        return;
    }
    settings.sa_pair_garmin = symbol_number(rest.substr(0, comma));
    settings.sa_pair_object = symbol_number(rest.substr(comma + 1));
}

}  // namespace

// The first matching word in table order wins. Empty text matches nothing, since each key has at
// least one character.
int attribute_code(AttributeWords words, std::string_view text) {
    const Vocabulary v = vocabulary_of(words);
    for (std::size_t i = 0; i < v.count; ++i)
        if (key_matches(v.words[i].key, text, v.whole)) return static_cast<int>(i);
    return kNotRecognized;
}

std::string attribute_name(AttributeWords words, int code) {
    const Vocabulary v = vocabulary_of(words);
    if (code >= 0 && static_cast<std::size_t>(code) < v.count) return v.words[code].name;
    return std::to_string(code);
}

void parse_w(std::string_view argument) {
    const std::string given = shown(argument);
    std::string text = to_upper(given);
    trim_blanks(text);
    // The length tests are needed because substr throws when its start lies past the end. A
    // missing value becomes an empty view, which the lookups reject.
    const std::string_view rest = text.size() > 1 ? std::string_view(text).substr(1) : std::string_view();
    const std::string_view value = text.size() > 2 ? std::string_view(text).substr(2) : std::string_view();

    // Empty text has no first letter to read; the zero character sends it to the default case and
    // its message.
    switch (text.empty() ? '\0' : text[0]) {
        case 'A': {
            const int code = alignment_code(rest);
            if (code == kNotRecognized)
                report_error(5, given);
            else
                current.text_alignment = static_cast<int16_t>(code);
            break;
        }
        // "CTRED" has the value "RED", code 1, and the T sends it to the text colour. The value is
        // judged before the letter, so when both are wrong only error 1 is reported. A recognised
        // value also proves that text[1] exists.
        case 'C': {
            const int code = colour_code(value);
            if (code == kNotRecognized)
                report_error(1);
            else if (text[1] == 'T')
                current.text_color = static_cast<int16_t>(code);
            else if (text[1] == 'O')
                current.object_color = static_cast<int16_t>(code);
            else
                report_error(2);
            break;
        }
        // Same order as for colours: "SOVL" gives code 4 for the object size.
        case 'S': {
            const int code = size_code(value);
            if (code == kNotRecognized)
                report_error(3);
            else if (text[1] == 'T')
                current.text_size = static_cast<int16_t>(code);
            else if (text[1] == 'O')
                current.object_size = static_cast<int16_t>(code);
            else
                report_error(4);
            break;
        }
        case 'D': parse_w_default(text, given); break;
        case 'X': parse_w_pair(text); break;
        case 'Y': settings.sa_opt_w = true; break;
        case 'N': settings.sa_opt_w = false; break;
        default:
            std::printf("Illegal -w param: %s\n", given.c_str());
            std::fflush(stdout);
            break;
    }
}

void parse_line(std::string_view argument, LineOption option) {
    const bool for_route = option == LineOption::route;
    const std::string given = shown(argument);
    const std::string text = to_upper(given);

    // Pairs the two spellings of a switch with the settings member they set, so one loop handles
    // all the route switches.
    struct Switch {
        const char* on;
        const char* off;
        bool Settings::*flag;
    };
    static constexpr Switch kRouteSwitches[] = {
        {"Y", "N", &Settings::sa_opt_r},       {"0Y", "0N", &Settings::sa_opt_r0},
        {"0WY", "0WN", &Settings::sa_opt_r0w}, {"0LY", "0LN", &Settings::sa_opt_r0l},
        {"WY", "WN", &Settings::sa_opt_rw},
    };
    // The switches are compared whole, before the attribute letters are looked at. For a route,
    // text that starts with 0 or W but is no known switch is an error of its own, since neither
    // character begins an attribute.
    if (for_route) {
        for (const Switch& s : kRouteSwitches) {
            if (text == s.on || text == s.off) {
                settings.*s.flag = text == s.on;
                return;
            }
        }
        if (!text.empty() && (text[0] == '0' || text[0] == 'W')) {
            report_error(22, given);
            return;
        }
    } else if (text == "Y" || text == "N") {
        settings.sa_opt_t = text == "Y";
        return;
    }

    // Binding the references once lets the switch below serve tracks and routes alike; only the
    // error numbers still differ, those for tracks being ten higher.
    int16_t& colour = for_route ? current.route_line_color : current.track_line_color;
    int16_t& width = for_route ? current.route_line_width : current.track_line_width;
    int16_t& style = for_route ? current.route_line_style : current.track_line_style;
    const std::string_view value = text.size() > 1 ? std::string_view(text).substr(1) : std::string_view();
    switch (text.empty() ? '\0' : text[0]) {
        case 'C': {
            const int code = colour_code(value);
            if (code == kNotRecognized)
                report_error(for_route ? 19 : 29, given);
            else
                colour = static_cast<int16_t>(code);
            break;
        }
        // "TVK" gives code 4, the last width in the table.
        case 'T': {
            const int code = width_code(value);
            if (code == kNotRecognized)
                report_error(for_route ? 18 : 28, given);
            else
                width = static_cast<int16_t>(code);
            break;
        }
        case 'S': {
            const int code = style_code(value);
            if (code == kNotRecognized)
                report_error(for_route ? 17 : 27, given);
            else
                style = static_cast<int16_t>(code);
            break;
        }
        // Any other letter, or empty text, changes nothing and prints nothing.
        default: break;
    }
}

void parse_p(std::string_view argument) {
    const std::string given = shown(argument);
    const std::string text = to_upper(given);
    if (text == "Y" || text == "N") {
        settings.sa_opt_p = text == "Y";
        return;
    }

    // The letter chooses both the field and the lookup that suits it, so the reading and storing
    // below are written once. Other letters return early, so both pointers are set when they are
    // used.
    int16_t* target = nullptr;
    int (*read)(std::string_view) = nullptr;
    switch (text.empty() ? '\0' : text[0]) {
        case 'C': target = &current.prox_line_color; read = colour_code; break;
        case 'T': target = &current.prox_line_width; read = width_code; break;
        case 'S': target = &current.prox_line_style; read = style_code; break;
        case 'F': target = &current.prox_fill; read = switch_code; break;
        case 'L': target = &current.prox_outline; read = switch_code; break;
        case 'A': target = &current.prox_fill_color; read = colour_code; break;
        default: return;
    }
    // The text has at least its letter here, so substr(1) is valid. "FY" looks up "Y" and stores 1
    // in the fill; "F" alone looks up empty text and reports error 20.
    const int code = read(std::string_view(text).substr(1));
    if (code == kNotRecognized)
        report_error(20, given);
    else
        *target = static_cast<int16_t>(code);
}

}  // namespace tesk
