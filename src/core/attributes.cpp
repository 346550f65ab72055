/*
 * Turns the text arguments of drawing and symbol options into small numeric codes and flags, kept
 * in the shared objects current (attributes) and settings (switches and default symbols). Each
 * public parser makes an upper-case copy of its argument, takes whole-word switches or the first
 * letter as the selector, and hands the rest to a vocabulary reader that returns a code or
 * kNotRecognized. A recognized code is stored; an unrecognized one is reported and the old value
 * stays. Calls therefore accumulate, and a later one replaces what an earlier one set for the same
 * attribute.
 */
#include "core/attributes.h"

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/settings.h"
#include "geo/text_helpers.h"
#include "store/record.h"

namespace tesk {

namespace {

// Lies outside every vocabulary, whose codes start at 0, so that 0 ("black", "vs", "n") remains a
// valid result. Callers must compare with this constant and not test for zero.
constexpr int kNotRecognized = -1;

// The value vocabularies are read by their leading letters, so that both the
// short forms of the command line and the names that the text writer prints
// in its "!" lines ("black", "vl", "ha", "*h") are understood.

// "black" 0, "red" 1, "blue" 2, "green" 3, "yellow" 4: R, G and Y by the first
// letter; the two colours beginning with B by the third (blAck, blUe).
int colour_code(std::string_view text) {
    if (text.empty()) return kNotRecognized;
    // Only capitals match here and in the readers below, so callers pass text that has been
    // through to_upper.
    switch (text[0]) {
        case 'R': return 1;
        case 'G': return 3;
        case 'Y': return 4;
        case 'B':
            // "B" and "BL" fit both black and blue, so they are refused. The length test also
            // keeps text[2] within the view.
            if (text.size() < 3) return kNotRecognized;
            if (text[2] == 'A') return 0;
            if (text[2] == 'U') return 2;
            return kNotRecognized;
        default: return kNotRecognized;
    }
}

// "vs" 0, "s" 1, "m" 2, "l" 3, "vl" 4.
int size_code(std::string_view text) {
    if (text.empty()) return kNotRecognized;
    switch (text[0]) {
        case 'L': return 3;
        case 'M': return 2;
        case 'S': return 1;
        // V alone does not say which end of the scale is meant; the second letter decides, so "VL"
        // gives 4 and "VS" gives 0.
        case 'V':
            if (text.size() < 2) return kNotRecognized;
            if (text[1] == 'L') return 4;
            if (text[1] == 'S') return 0;
            return kNotRecognized;
        default: return kNotRecognized;
    }
}

// "vt" 0, "t" 1, "m" 2, "k" 3, "vk" 4.
int width_code(std::string_view text) {
    if (text.empty()) return kNotRecognized;
    switch (text[0]) {
        case 'K': return 3;
        case 'M': return 2;
        case 'T': return 1;
        case 'V':
            if (text.size() < 2) return kNotRecognized;
            if (text[1] == 'K') return 4;
            if (text[1] == 'T') return 0;
            return kNotRecognized;
        default: return kNotRecognized;
    }
}

// "n" 0, "ha" 1, "*h" 2.
int style_code(std::string_view text) {
    if (text.empty()) return kNotRecognized;
    switch (text[0]) {
        // The star is tested as the first character, so "*H" gives 2 while "HA" gives 1.
        case '*': return 2;
        case 'H': return 1;
        case 'N': return 0;
        default: return kNotRecognized;
    }
}

// "n" 0, "y" 1.
int switch_code(std::string_view text) {
    if (text.empty()) return kNotRecognized;
    if (text[0] == 'Y') return 1;
    if (text[0] == 'N') return 0;
    return kNotRecognized;
}

// Label positions by code: "nw" 0, "n" 1, "ne" 2, "w" 3, "e" 4, "sw" 5, "s" 6, "se" 7.
constexpr const char* kAlignments[] = {"NW", "N", "NE", "W", "E", "SW", "S", "SE"};

int alignment_code(std::string_view text) {
    // The whole text must match, unlike in the other readers, because "N" is also the beginning of
    // "NW" and "NE". The index is the code, so the order of the table must not change.
    for (int i = 0; i < 8; ++i)
        if (text == kAlignments[i]) return i;
    return kNotRecognized;
}

// A numbered default of the symbol tables: settings hold them as 16-bit numbers.
int symbol_number(std::string_view text) { return static_cast<int16_t>(leading_long(text)); }

// The option argument as the user gave it, for the messages (one line).
std::string shown(std::string_view argument) {
    // The copy ends at the first line feed, so a newline left on the argument does not break up a
    // message.
    std::string text(argument);
    strip_newlines(text);
    return text;
}

// Expects the trimmed upper-case text, D included, while argument keeps the user's spelling for
// the messages. "DG18" stores 18 as default_garmin_symbol: text[1] picks the setting and the
// number starts at index 2.
void parse_w_default(const std::string& text, const std::string& argument) {
    // Guarantees that text[1] exists and that at least one character follows it. Those characters
    // need not be digits: without a leading number the value is 0.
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

// Reads "X18,5" as the pair 18 and 5. The text must not be empty, which holds because parse_w
// calls this only after seeing the X. Both numbers are stored only when a comma is present; a side
// without digits becomes 0.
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

void parse_w(std::string_view argument) {
    // A named local, so it lives until the function returns and is in place for every report_error
    // call below.
    ErrorsFatalScope warnings_only(false);
    const std::string given = shown(argument);
    std::string text = to_upper(given);
    // Trimming comes before the views are taken: rest and value point into text, which must not
    // change after this.
    trim_blanks(text);
    // The size tests keep substr from throwing on a short argument; a missing part becomes an
    // empty view, which the readers refuse.
    const std::string_view rest = text.size() > 1 ? std::string_view(text).substr(1) : std::string_view();
    const std::string_view value = text.size() > 2 ? std::string_view(text).substr(2) : std::string_view();

    switch (text.empty() ? '\0' : text[0]) {
        case 'A': {
            const int code = alignment_code(rest);
            if (code == kNotRecognized)
                report_error(5, given);
            else
                current.text_alignment = static_cast<int16_t>(code);
            break;
        }
        // "CTRED" is read as C, target T (text) and value "RED", storing 1 in text_color; O
        // selects the object colour. The value is checked first, so a wrong colour is reported
        // even if the target is wrong too. A recognized value also proves that text[1] exists.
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
        // Only the first letter counts here, so "YES" works like "Y".
        case 'Y': settings.sa_opt_w = true; break;
        case 'N': settings.sa_opt_w = false; break;
        default:
            std::printf("Illegal -w param: %s\n", given.c_str());
            std::fflush(stdout);
            break;
    }
}

void parse_line(std::string_view argument, bool for_route) {
    ErrorsFatalScope warnings_only(false);
    const std::string given = shown(argument);
    const std::string text = to_upper(given);

    struct Switch {
        const char* on;
        const char* off;
        bool Settings::*flag;
    };
    // Each row pairs the two exact spellings of a switch with the member of Settings it controls;
    // a new route switch needs only another row.
    static constexpr Switch kRouteSwitches[] = {
        {"Y", "N", &Settings::sa_opt_r},       {"0Y", "0N", &Settings::sa_opt_r0},
        {"0WY", "0WN", &Settings::sa_opt_r0w}, {"0LY", "0LN", &Settings::sa_opt_r0l},
        {"WY", "WN", &Settings::sa_opt_rw},
    };
    if (for_route) {
        for (const Switch& s : kRouteSwitches) {
            if (text == s.on || text == s.off) {
                // The matched spelling gives the state: "0WN" equals s.off, so sa_opt_r0w becomes
                // false.
                settings.*s.flag = text == s.on;
                return;
            }
        }
        // No attribute letter below is 0 or W, so such a text can only be a misspelt switch and is
        // reported here. For tracks the same text reaches the default case and is ignored.
        if (!text.empty() && (text[0] == '0' || text[0] == 'W')) {
            report_error(22, given);
            return;
        }
    } else if (text == "Y" || text == "N") {
        settings.sa_opt_t = text == "Y";
        return;
    }

    // These references select the route or track fields once, so the switch below serves both. The
    // error numbers differ by 10: 17 to 19 for routes, 27 to 29 for tracks.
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
        // An empty argument or an unknown letter changes nothing and gives no message.
        default: break;
    }
}

void parse_p(std::string_view argument) {
    ErrorsFatalScope warnings_only(false);
    const std::string given = shown(argument);
    const std::string text = to_upper(given);
    if (text == "Y" || text == "N") {
        settings.sa_opt_p = text == "Y";
        return;
    }

    // The switch sets the destination and its reader together, and its default returns, so neither
    // pointer is null afterwards. "ABLUE" selects prox_fill_color with colour_code and stores 2;
    // "FY" selects prox_fill with switch_code and stores 1.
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
    // The text has at least its selector letter here, so substr(1) is valid; a lone letter passes
    // an empty value and ends in error 20.
    const int code = read(std::string_view(text).substr(1));
    if (code == kNotRecognized)
        report_error(20, given);
    else
        *target = static_cast<int16_t>(code);
}

}  // namespace tesk
