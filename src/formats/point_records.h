// What the readers and writers of the tagged exchange formats (GPX, KML,
// GeoJSON) share: the texts of one point as a file gives them, how they
// become stored waypoints, route points and track points, and the XML text
// and times the writers put out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml_text.h"
#include "store/extras.h"
#include "store/record.h"
#include "store/stores.h"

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

// How far a reader has read the time of a point.
enum class TimeRead : unsigned char {
    text,  // the time is the text in time ("" for none), read when stored
    read,  // read into date_text and fraction
    bad,   // time holds a text that is no time; time_line tells where
};
// A reader may note the line of the time's text in time_line while it still
// holds a text: a time that is no time is then reported there, not at the
// point's line.

// What the file says about one point.
struct PointText {
    std::string name, cmt, desc, sym, time, ele, type;
    std::vector<RecordLink> links;
    double latitude = 0, longitude = 0;
    bool has_position = false;
    bool has_altitude = false;  // altitude given as a number (ele is then unused)
    double altitude = 0;
    long line = 0;  // where it was read, for a report
    TimeRead time_read = TimeRead::text;
    std::string date_text, fraction;  // the time, when time_read is read
    long time_line = 0;

    void clear();
};

// What a file says about a route or a track as a whole.
struct GroupText {
    std::string name, desc, type;
    void clear() {
        name.clear();
        desc.clear();
        type.clear();
    }
};

enum class PointKind { waypoint, route_point, track_point };

// The store side of a reader: routes and track segments as they begin and
// end, and every point of the file.
struct PointStore {
    PointStore(CurrentRecord& record, Stores& run_stores) : current(record), stores(run_stores) {}

    CurrentRecord& current;  // the record each point is built in
    Stores& stores;          // where the points go
    std::string file_time;  // for points without a time of their own
    int next_route_number = 1;
    bool route_started = false;
    bool segment_pending = false;
    std::string route_name, route_number_text;
    std::string route_desc, route_type;
    // A track begun (begin_track) whose first point is not stored yet, and
    // what the file says about it.
    bool track_pending = false;
    GroupText track;

    // Start of a file: its time (set when it was opened) and the first free
    // route number, so that the routes of a second input do not replace
    // those of the first.
    void begin_file();
    void begin_route();
    void end_route();
    void begin_segment() { segment_pending = true; }
    // A new track, not only a new segment: its first point carries the
    // track's name, description and type (set in track after this call).
    void begin_track() {
        segment_pending = true;
        track_pending = true;
        track.clear();
    }
    // Stores the point, with what the reader put in current.extras for it
    // (measured values) and what p holds; or reports it as skipped ("line"
    // or the unit given, with p.line) when it has no position in range.
    void store(const PointText& p, PointKind kind, const char* unit = "line");
    // End of a file: no route stays open.
    void end_file();
};

// A GPX or KML time ("2000-03-07T14:05:09Z", fractions and zone offsets
// allowed; no zone is UTC) as the date text of the same UTC second,
// fractions dropped (given to fraction, when asked for: the digits after the
// second's point, at most nine, trailing zeros dropped). False for anything
// else.
bool xml_time_to_date_text(std::string_view text, std::string& date_text, std::string* fraction = nullptr);

// Reads the time of a point that a reader holds as text (p.time) into
// p.date_text and p.fraction; a text that is no time makes it bad, with
// p.time_line set to line.
void read_point_time(PointText& p, long line);

// "File 'a.gpx' line 7: time '2020-01-01T10:00Z' not understood: the point
// has no time" on the standard error stream.
void report_bad_time(std::string_view time, long line);

}  // namespace tesk
