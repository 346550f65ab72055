// The texts the writers of the tagged formats (GPX, KML, GeoJSON, the
// previews) put out: times, degrees and text escaped for XML. Apart from the
// readers' side (point_records.h), so that a writer that also shows the
// filters' figures can use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;

// The current record's date text as "2000-03-07T14:05:09Z"; false (nothing
// appended) when it holds no valid date.
bool append_iso_time(CurrentRecord& current, std::string& out);
// The time of the current record as the tagged formats write it: the ISO
// time with the record's fractions of a second ("2000-03-07T14:05:09.25Z");
// false (nothing appended) when the record has no time or no valid date.
bool append_record_time(CurrentRecord& current, std::string& out);
// Forgets the day of the last time read.
void reset_xml_time_state();

// The length of the well-formed UTF-8 character at s (n bytes left), 1 for
// an ASCII byte, 0 when the bytes are no such character.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t n);
// Degrees with at most seven decimals (a centimetre), trailing zeros dropped.
void append_degrees(std::string& out, double value);

// Text as UTF-8: a byte that is no part of a UTF-8 character (names from
// files of an 8-bit code page) is taken as a Latin-1 character; every ASCII
// character goes through ascii, which appends it escaped as the format needs.
void append_utf8_text(std::string& out, std::string_view text, void (*ascii)(std::string& out, char c));

// Text and attribute values escaped for XML. Bytes that are not UTF-8 (names
// from files of an 8-bit code page) are taken as Latin-1 characters, and
// control characters XML cannot hold become blanks, so that the file is
// always well-formed.
void append_xml_text(std::string& out, std::string_view text);
// indent<tag>text</tag> and a line end.
void append_element(std::string& out, const char* indent, const char* tag, std::string_view text);

// A text with its blanks around removed (a copy).
std::string trimmed(const std::string& text);

}  // namespace tesk
