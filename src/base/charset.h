// Character sets at the edges of the program. The store holds UTF-8; each
// file format reads and writes its own character set (GPX and the other XML
// and JSON formats UTF-8, the classic formats Windows-1252), converted here
// with iconv. Receivers get plain ASCII: accented letters transliterated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

enum class TextCharset {
    utf8,
    windows_1252,
    receiver,  // ASCII, accents transliterated ("Reykjavík" -> "Reykjavik")
};

// The charsets of the input being read and the output being written; the
// dispatch sets them from the format of each input and output.
struct CharsetState {
    TextCharset input = TextCharset::utf8;
    TextCharset output = TextCharset::utf8;
};
extern CharsetState charsets;

// A stored record name from a reader's text: converted from the input
// charset to UTF-8 and upper-cased.
std::string stored_name(std::string text);
// The longest prefix of at most max_bytes bytes of a text in the output
// charset that does not cut a character (in UTF-8; every byte is one in the
// other charsets).
std::size_t output_prefix_length(std::string_view text, std::size_t max_bytes);

// Text of a file in the charset to UTF-8. A Windows-1252 text that already
// is well-formed UTF-8 with characters beyond ASCII (a file an earlier
// version wrote) is taken as UTF-8; bytes Windows-1252 leaves undefined
// become '?'.
std::string to_utf8(std::string_view text, TextCharset from);
// UTF-8 text of the store in the charset. A character the charset cannot hold
// is transliterated where it is a Latin letter ("ő" -> "o" in Windows-1252),
// else it becomes '?' (dropped for receivers). Bytes that are no UTF-8 pass
// unchanged to Windows-1252 and are dropped for receivers.
std::string from_utf8(std::string_view text, TextCharset to);
void convert_from_utf8_in_place(std::string& text, TextCharset to);
void convert_to_utf8_in_place(std::string& text, TextCharset from);

// An ident as receivers take it: ASCII upper-case letters, digits, blanks
// and hyphens; other letters transliterated, everything else left out
// ("Reykjavík's" -> "REYKJAVIKS").
std::string receiver_ident(std::string_view utf8);

// Whether every byte of text is below 0x80 (the same text in every charset).
bool is_ascii(std::string_view text);

// Upper case in place: a-z and the accented Latin, Greek and Cyrillic small
// letters ("reykjavík" -> "REYKJAVÍK"); the byte length never changes.
void upper_case_utf8(std::string& text);
// a-z upper-cased in place, every other byte kept.
void upper_case_ascii(std::string& text);

// The longest prefix of text of at most max_bytes bytes that does not end
// inside a UTF-8 character.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);
// Cuts text to at most max_bytes bytes, never inside a character.
void cut_utf8(std::string& text, std::size_t max_bytes);

}  // namespace tesk
