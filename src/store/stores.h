// The five record stores and the push operations that fill them from the
// current record. Every stored record is its encoded text form; lists are
// addressed 1-based as in the rest of the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/routes.h"

namespace tesk {

struct CurrentRecord;
struct RecordExtras;

inline constexpr long kWaypointCapacity = 65500;
inline constexpr long kProximityCapacity = 10;
inline constexpr long kDefaultTrackLimit = 65535;
inline constexpr long kIconCapacity = 1001;
// What the native text format holds of routes: routes 0 to 99 of 99 points
// (indices 1 to 99). The store itself holds routes of any number and length.
inline constexpr int kRouteNumbers = 100;     // routes 0 to 99
inline constexpr int kRoutePointSlots = 99;   // points 1 to 99

// The track temp file holds the points push_track stores in a compact form
// (positions and altitude as the digits their stored texts would have,
// numbers in binary, texts as they are, the extras packed) and every record stored as text
// (filters, points moved from memory) as that text; each record is a tag
// byte and its length before its bytes. Both kinds decode to the same record.
struct CompactTrackPoint {
    uint64_t latitude_digits = 0, longitude_digits = 0;  // |degrees| x 10^6 as the stored texts round it
    double altitude = 0;  // as its stored text reads back, when known
    int16_t line_color = 0, line_width = 0, line_style = 0;
    uint8_t flags = 0;  // kCompact* bits
    uint8_t spare = 0;
    uint32_t name_length = 0, date_length = 0, extras_length = 0;  // the texts after it
};
inline constexpr uint8_t kCompactLatitudeNegative = 1;
inline constexpr uint8_t kCompactLongitudeNegative = 2;
inline constexpr uint8_t kCompactAltitudeKnown = 4;

// One record of the temp file as a reader gets it: a compact point, with
// views of its record name, date text and packed extras, or a line of text.
struct TrackTempRecord {
    bool compact = false;
    CompactTrackPoint point;
    std::string_view name, date, extras;
    std::string_view text;
    // The record's stored text form (the text of a text record).
    void append_text(std::string& out) const;
};

// Reads the temp file record after record from where the file stands; a text
// record gives its lines one by one, as a text file of records would. The
// file is read in large blocks: after a repositioning of the file, reset()
// drops what was read ahead. The record given last stays readable until the
// next record is given.
class TrackTempReader {
public:
    bool next(std::FILE* file, TrackTempRecord& record);
    void reset() {
        pending_ = {};
        at_ = end_ = 0;
    }

private:
    // Makes count bytes from at_ readable in block_; false at the file's end.
    bool have(std::FILE* file, std::size_t count);
    std::string block_, spare_;  // spare_ keeps the record given last while block_ refills
    std::size_t at_ = 0, end_ = 0;  // the bytes of block_ not taken yet
    std::string_view pending_;  // lines of the last text record not given yet
};

// Bytes held back for the track temp file. A record is written through a
// pointer into room made for it first, so that its pieces are copied
// without a check of the room for each.
class PendingBytes {
public:
    // At least n bytes writable from end(); valid until the next call.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    // Keeps n bytes written at end().
    void add(std::size_t n) { size_ += n; }
    char* data() { return data_.get(); }
    char* end() { return data_.get() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

struct Stores {
    std::vector<std::string> waypoints;    // waypoints[0] is waypoint 1
    std::vector<std::string> proximities;
    std::vector<std::string> tracks;       // in memory; empty while the temp file is in use
    std::vector<std::string> icons;
    RouteTable routes;

    long long track_count = 0;   // track points pushed, in memory or in the temp file
    long track_limit = kDefaultTrackLimit;  // 0: tracks go to the temp file
    // Set by -f n (n above 0): more than track_limit points end the run.
    // Otherwise the points move to the temp file when the limit is reached.
    bool track_limit_fixed = false;
    long icon_limit = kIconCapacity;
    std::FILE* track_temp_file = nullptr;  // private, unnamed temp file (-f 0, or a long track)

    // Route state of the readers.
    bool in_route = false;
    int route_number = -1;
    int route_point_index = 0;
    int previous_route_number = -1;
    long route_point_total = 0;

    // Track segment state of the native line bridge.
    bool new_segment_pending = false;
    bool first_track_point = true;

    long long records_read = 0;  // records taken from every input of the run

    // Summaries made before each file output.
    long route_points_total = 0;
    long route_zero_points = 0;
    long multi_point_routes = 0;
    std::vector<long long> segment_lengths;  // [0]: points before the first segment start
    long long segment_count = 0;
    // The segments of the track temp file, counted as its records are
    // written, so that counting them needs no pass over the file: the points
    // before the first segment start, and the length of every segment.
    long long temp_file_leading_points = 0;
    std::vector<long long> temp_file_segments;
    std::string temp_file_line;  // the record being written to the temp file
    // Records written but not yet handed to the temp file: they go in blocks
    // (flush_track_temp_file, which every rewind of the file does first).
    PendingBytes temp_file_pending;
    TrackTempReader temp_file_reader;  // the writers' pass over the temp file

    long waypoint_count() const { return static_cast<long>(waypoints.size()); }
    long proximity_count() const { return static_cast<long>(proximities.size()); }
    long icon_count() const { return static_cast<long>(icons.size()); }
    const std::string& waypoint(long i) const { return waypoints[i - 1]; }
    const std::string& proximity(long i) const { return proximities[i - 1]; }
    const std::string& icon(long i) const { return icons[i - 1]; }
    bool tracks_in_file() const { return track_limit == 0; }
};


// Each encodes the current record in its layout and appends it to its store.
// The extras of the current record belong to the record pushed: they are
// cleared after it is stored.
void push_waypoint(CurrentRecord& current, Stores& stores);
void push_route(CurrentRecord& current, Stores& stores);
void push_track(CurrentRecord& current, Stores& stores);
// push_track with extras in place of the current record's own (which are
// cleared all the same): a reader's point is stored without a copy of them.
void push_track(CurrentRecord& current, Stores& stores, const RecordExtras& extras);
void push_proximity(CurrentRecord& current, Stores& stores);
void push_icon(CurrentRecord& current, Stores& stores);
// A route point that is also a waypoint: push_route, then push_waypoint with
// the same record name and the point's own extras (the route's name,
// description and type stay with the route).
void push_route_and_waypoint(CurrentRecord& current, Stores& stores);

// The first route number after every route already stored, so that the
// routes of a later input do not replace those of an earlier one.
int first_free_route_number(Stores& stores);
// Store records already encoded, with the limits and messages of the push
// operations (filters rewrite the stores through these).
void append_waypoint_record(Stores& stores, std::string text);
// Point index (from 1) of route number route (from 0).
void store_route_record(Stores& stores, int route, int index, std::string text);
// Into memory or the temp file, as push_track stores the current record.
void append_track_record(Stores& stores, std::string text);
// Temp-file mode: writes the record (text is used as its buffer) and counts it.
void write_track_temp_record(Stores& stores, std::string& text);

// The limit checks of the push operations for records still to come: each
// ends the run with the store's message when count records will not fit.
void check_waypoint_room(long long count);
// The native text format's own limits, checked by its reader before it pushes
// a route point: route numbers 0 to 99 (message 43) and 99 points a route
// (message 44) end the run.
void check_native_route_point(Stores& stores);

// The encoded text each push operation would store for the current record.
std::string encode_waypoint(CurrentRecord& current);
// A first route point carries the route name appended to its record name by push_route.
std::string encode_route_point(CurrentRecord& current);
std::string encode_track_point(CurrentRecord& current);
std::string encode_proximity(CurrentRecord& current);
std::string encode_icon(CurrentRecord& current);

// Creates the track temp file in $TMPDIR (else /tmp): for -f 0, and when a
// track outgrows the memory limit; false when it cannot be created.
bool open_track_temp_file(Stores& stores);
// Makes the temp file readable from its start (after reading, before output).
bool rewind_track_temp_file(Stores& stores);
// Hands the records still held back to the temp file: before any reading of
// the file that does not start with rewind_track_temp_file.
void flush_track_temp_file(Stores& stores);
// Closes the temp file (which has no name left to delete).
void release_track_temp_file(Stores& stores);

// The stores the run's end and reset steps work on: set by the owner of the
// run's stores (nullptr: none). Terminate, which runs the end steps, and the
// reset at the start of a run have no session to take them from. Returns the
// ones registered before.
Stores* register_run_stores(Stores* stores);
// The same for the registered stores; nothing when none are registered.
void release_track_temp_file();
// Empties the registered stores and resets the run state (start of run, tests).
void reset_stores();

}  // namespace tesk
