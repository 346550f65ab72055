// What the readers and writers of the tagged exchange formats (GPX, KML,
// GeoJSON) share: the texts of one point as a file gives them, how they
// become stored waypoints, route points and track points, and the XML text
// and times the writers put out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesk {

// An input that could not be read as a whole (damaged, not of its format,
// unreadable): prints the message, printf style, one line with its newline,
// on the standard error stream. What was read before the fault stays in the
// store; the run then ends before any output, unless --salvage
// (report_damaged_input).
void report_unreadable_input(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Plain decimals and any other number form from_chars reads; blanks around
// the number and a leading '+' allowed, nothing else.
bool parse_number(std::string_view text, double& value);

// A text of the file as a stored record can hold it: line breaks, tabs and
// other control characters become blanks, ';' (the field separator of stored
// records) becomes ':', blanks around it are removed, and it is cut to at
// most limit bytes without splitting a UTF-8 character.
std::string record_text(std::string_view text, std::size_t limit);

// What the file says about one point.
struct PointText {
    std::string name, cmt, desc, sym, time, ele;
    double latitude = 0, longitude = 0;
    bool has_position = false;
    bool has_altitude = false;  // altitude given as a number (ele is then unused)
    double altitude = 0;
    long line = 0;  // where it was read, for a report

    void clear();
};

enum class PointKind { waypoint, route_point, track_point };

// The store side of a reader: routes and track segments as they begin and
// end, and every point of the file.
struct PointStore {
    std::string file_time;  // for points without a time of their own
    int next_route_number = 1;
    bool route_started = false;
    bool segment_pending = false;
    std::string route_name, route_number_text;

    // Start of a file: its time (set when it was opened) and the first free
    // route number, so that the routes of a second input do not replace
    // those of the first.
    void begin_file();
    void begin_route();
    void end_route();
    void begin_segment() { segment_pending = true; }
    // Stores the point, or reports it as skipped ("line" or the unit given,
    // with p.line) when it has no position in range.
    void store(const PointText& p, PointKind kind, const char* unit = "line");
    // End of a file: no route stays open.
    void end_file();
};

// A GPX or KML time ("2000-03-07T14:05:09Z", fractions and zone offsets
// allowed; no zone is UTC) as the date text of the same UTC second,
// fractions dropped. False for anything else.
bool xml_time_to_date_text(std::string_view text, std::string& date_text);
// The current record's date text as "2000-03-07T14:05:09Z"; false (nothing
// appended) when it holds no valid date.
bool append_iso_time(std::string& out);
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
