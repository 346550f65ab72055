/*
 * Converts text between the UTF-8 of the store and the character sets of files and receivers, and
 * upper-cases or cuts UTF-8 text. ASCII text takes a short cut; otherwise conversion goes piece by
 * piece through iconv, so that one bad character does not spoil the rest, with transliteration or
 * '?' as the fallback. utf8_sequence is the one decoder behind the validity test, from_utf8 and
 * the upper-casing. stored_name and output_prefix_length depend on the shared charsets, which must
 * be set before they are called.
 */
#include "base/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/run_steps.h"

namespace tesk {

namespace {

// Transliterations of U+00C0 to U+017F (Latin-1 letters and Latin Extended-A).
constexpr const char* kLatinLetters[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C",  // U+00C0
    "E", "E", "E", "E", "I", "I", "I", "I",  // U+00C8
    "D", "N", "O", "O", "O", "O", "O", "x",  // U+00D0
    "O", "U", "U", "U", "U", "Y", "TH", "ss",  // U+00D8
    "a", "a", "a", "a", "a", "a", "ae", "c",  // U+00E0
    "e", "e", "e", "e", "i", "i", "i", "i",  // U+00E8
    "d", "n", "o", "o", "o", "o", "o", "/",  // U+00F0
    "o", "u", "u", "u", "u", "y", "th", "y",  // U+00F8
    "A", "a", "A", "a", "A", "a", "C", "c",  // U+0100
    "C", "c", "C", "c", "C", "c", "D", "d",  // U+0108
    "D", "d", "E", "e", "E", "e", "E", "e",  // U+0110
    "E", "e", "E", "e", "G", "g", "G", "g",  // U+0118
    "G", "g", "G", "g", "H", "h", "H", "h",  // U+0120
    "I", "i", "I", "i", "I", "i", "I", "i",  // U+0128
    "I", "i", "IJ", "ij", "J", "j", "K", "k",  // U+0130
    "k", "L", "l", "L", "l", "L", "l", "L",  // U+0138
    "l", "L", "l", "N", "n", "N", "n", "N",  // U+0140
    "n", "'n", "N", "n", "O", "o", "O", "o",  // U+0148
    "O", "o", "OE", "oe", "R", "r", "R", "r",  // U+0150
    "R", "r", "S", "s", "S", "s", "S", "s",  // U+0158
    "S", "s", "T", "t", "T", "t", "T", "t",  // U+0160
    "U", "u", "U", "u", "U", "u", "U", "u",  // U+0168
    "U", "u", "U", "u", "W", "w", "Y", "y",  // U+0170
    "Y", "Z", "z", "Z", "z", "Z", "z", "s",  // U+0178
};
// The table is indexed by distance from this code point, so it can have no gaps: U+0141 is entry
// 129, "L".
constexpr char32_t kFirstLatinLetter = 0xC0;

}  // namespace

bool is_ascii(std::string_view text) {
    // Eight bytes at a time: any top bit set is a byte beyond ASCII.
    const char* p = text.data();
    const char* const end = p + text.size();
    // All bytes are ORed together and tested once at the end. The last few bytes, fewer than
    // eight, land in the lowest byte, which the mask covers as well.
    uint64_t high = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        // memcpy because the text need not be aligned for a 64-bit read.
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ULL) == 0;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[at] (its code point in cp),
// or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& cp) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Read before any length check, so at must be below the size of the text.
    const unsigned char c = s[at];
    std::size_t length = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // C0 and C1 could only begin overlong forms and bytes above F4 only values beyond Unicode, so
    // neither is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (at + length > n) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[at + k] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 AD gives 3, then 3 << 6 | 0x2D = 0xED, which is
        // "í".
        cp = (cp << 6) | (s[at + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are no characters.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// False for plain ASCII as well as for text with a single malformed byte; true needs both validity
// and a character of more than one byte.
bool is_utf8_beyond_ascii(std::string_view text) {
    bool beyond = false;
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, cp);
        if (length == 0) return false;
        beyond = beyond || length > 1;
        i += length;
    }
    return beyond;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ASCII for a character beyond ASCII, or "" when there is none.
const char* transliteration(char32_t cp) {
    if (cp >= kFirstLatinLetter && cp < kFirstLatinLetter + std::size(kLatinLetters))
        return kLatinLetters[cp - kFirstLatinLetter];
    switch (cp) {
        case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
        case 0x2013: case 0x2014: case 0x2212: return "-";
        case 0x2026: return "...";
        case 0x20AC: return "EUR";
        case 0x00A0: return " ";
        case 0x00B0: return "";  // a degree sign after a name's number
        default: return "";
    }
}

// One conversion descriptor per direction, opened on first use and kept for
// the run (iconv_open reads the converter tables each time).
iconv_t converter(const char* to, const char* from, iconv_t& slot) {
    // The value -1 means both "not opened yet" and "iconv_open failed", so a failed open is tried
    // again at the next call, and convert_piece recognises it.
    if (slot == reinterpret_cast<iconv_t>(-1)) slot = ::iconv_open(to, from);
    return slot;
}

iconv_t utf8_from_1252_converter() {
    // A descriptor is bound to one direction, hence a slot for each. It also carries conversion
    // state, so it must not be used by two threads at once.
    static iconv_t slot = reinterpret_cast<iconv_t>(-1);
    return converter("UTF-8", "WINDOWS-1252", slot);
}

iconv_t windows_1252_from_utf8_converter() {
    static iconv_t slot = reinterpret_cast<iconv_t>(-1);
    return converter("WINDOWS-1252", "UTF-8", slot);
}

// Converts one piece with cd into out; false when iconv refused a character
// (or is not available), with nothing appended.
bool convert_piece(iconv_t cd, std::string_view piece, std::string& out) {
    // The call after this test returns the descriptor to its initial state, so that nothing is
    // left over from an earlier piece that failed.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Large enough because callers pass a single character at a time.
    char buffer[64];
    char* in = const_cast<char*>(piece.data());
    std::size_t in_left = piece.size();
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    // Output goes to the local buffer first, which is why a refusal leaves out untouched.
    if (::iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) || in_left != 0) return false;
    out.append(buffer, sizeof buffer - to_left);
    return true;
}

}  // namespace

CharsetState charsets;

namespace {
// Assigning a fresh CharsetState restores the defaults of all its fields, UTF-8 in both
// directions.
void reset_charset_state() { charsets = CharsetState{}; }
const RunResetStep reset_at_start{&reset_charset_state, ResetPhase::base};
}  // namespace

std::string stored_name(std::string text) {
    // The conversion has to come first: upper_case_utf8 would skip a lone Windows-1252 byte such
    // as ED as malformed, and the letter would stay small.
    convert_to_utf8_in_place(text, charsets.input);
    upper_case_utf8(text);
    return text;
}

std::size_t output_prefix_length(std::string_view text, std::size_t max_bytes) {
    if (charsets.output == TextCharset::utf8) return utf8_prefix_length(text, max_bytes);
    return text.size() < max_bytes ? text.size() : max_bytes;
}

std::string to_utf8(std::string_view text, TextCharset from) {
    // The UTF-8 test looks at the whole text. The bytes C3 AD alone are taken as "í", but one
    // malformed byte anywhere sends every byte beyond ASCII through the Windows-1252 conversion.
    if (from == TextCharset::utf8 || is_ascii(text) || is_utf8_beyond_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const iconv_t cd = utf8_from_1252_converter();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            continue;
        }
        // One byte at a time, so a refused byte costs one '?' and its neighbours survive. Without
        // a converter every byte beyond ASCII becomes '?'.
        if (!convert_piece(cd, text.substr(i, 1), out)) out += '?';
    }
    return out;
}

std::string from_utf8(std::string_view text, TextCharset to) {
    if (to == TextCharset::utf8 || is_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // The null for receivers is never handed to iconv, since the conversion below is tried for
    // Windows-1252 only.
    const iconv_t cd = to == TextCharset::windows_1252 ? windows_1252_from_utf8_converter() : nullptr;
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, cp);
        if (length == 0) {
            // Not UTF-8: most likely a byte of an 8-bit code page already.
            if (to == TextCharset::windows_1252) out += text[i];
            ++i;
            continue;
        }
        const std::string_view character = text.substr(i, length);
        i += length;
        if (length == 1) {
            out += character;
            continue;
        }
        // iconv goes first so that a letter Windows-1252 has keeps its accent; transliteration is
        // for what it refuses. The euro sign thus stays one byte there but becomes "EUR" for a
        // receiver.
        if (to == TextCharset::windows_1252 && convert_piece(cd, character, out)) continue;
        const char* ascii = transliteration(cp);
        if (*ascii)
            out += ascii;
        else if (to == TextCharset::windows_1252)
            out += '?';
    }
    return out;
}

void convert_from_utf8_in_place(std::string& text, TextCharset to) {
    // Testing here as well leaves text that needs no change in place, where from_utf8 would return
    // a copy.
    if (to != TextCharset::utf8 && !is_ascii(text)) text = from_utf8(text, to);
}

void convert_to_utf8_in_place(std::string& text, TextCharset from) {
    if (from != TextCharset::utf8 && !is_ascii(text)) text = to_utf8(text, from);
}

std::string receiver_ident(std::string_view utf8) {
    // Transliteration must precede the upper-casing: "ß" has no capital here, but its "ss" becomes
    // "SS". In the other order the small letters would be dropped by the filter below.
    std::string ident = from_utf8(utf8, TextCharset::receiver);
    upper_case_utf8(ident);
    std::string kept;
    for (const char c : ident)
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-') kept += c;
    return kept;
}

void upper_case_ascii(std::string& text) {
    // Without a branch per character, so that the loop runs in vector steps.
    for (char& c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The subtraction wraps in unsigned char, so one comparison covers both ends: 'a' gives 0
        // and 'z' 25, while '{' gives 26 and 'A' 224.
        c = static_cast<char>(u - (static_cast<unsigned char>(u - 'a') < 26 ? 32 : 0));
    }
}

void upper_case_utf8(std::string& text) {
    if (is_ascii(text)) return upper_case_ascii(text);
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence(text, i, cp);
        // Every letter handled below takes two bytes in UTF-8. Longer characters are stepped over
        // whole, and a malformed byte is stepped over alone.
        if (length != 2) {
            i += length == 0 ? 1 : length;
            continue;
        }
        // A letter that matches no range keeps this value and stays as it is, such as "ß", U+0138
        // and U+0149. U+00F7 is excluded below because it is the division sign, not a letter.
        char32_t upper = cp;
        if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7))
            upper = cp - 0x20;
        else if (cp == 0xFF)
            upper = 0x178;
        else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177))
            upper = cp & ~char32_t{1};  // pairs: upper even, lower odd
        else if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
            upper = (cp & 1) ? cp : cp - 1;  // pairs: upper odd, lower even
        else if ((cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) || (cp >= 0x430 && cp <= 0x44F))
            upper = cp - 0x20;
        else if (cp == 0x3C2)
            upper = 0x3A3;  // final sigma
        else if (cp >= 0x450 && cp <= 0x45F)
            upper = cp - 0x50;
        if (upper != cp) {
            std::string encoded;
            append_utf8(encoded, upper);
            // Only a two-byte result is put in, which keeps the length of the text and makes the
            // step of 2 below right.
            if (encoded.size() == 2) text.replace(i, 2, encoded);
        }
        i += 2;
    }
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) {
    // Past this test max_bytes is below the size, so text[end] is a valid index.
    if (text.size() <= max_bytes) return text.size();
    // A cut before a continuation byte would split its character: the cut
    // goes back to where that character begins.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // For "Reykjavík" and 8 bytes, the byte at index 8 is the second half of "í", so the cut moves
    // back to 7. The result is 0 when not even the first character fits.
    return end;
}

// The prefix is never longer than the text, so resize can only shorten it.
void cut_utf8(std::string& text, std::size_t max_bytes) { text.resize(utf8_prefix_length(text, max_bytes)); }

}  // namespace tesk
