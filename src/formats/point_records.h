// What the readers and writers of the tagged exchange formats (GPX, KML,
// GeoJSON) share: the texts of one point as a file gives them, how they
// become stored waypoints, route points and track points, and the XML text
// and times the writers put out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/xml_text.h"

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

}  // namespace tesk
