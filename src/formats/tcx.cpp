/*
 * Reads TCX into the stores through expat callbacks, and writes tracks as activities and routes as
 * courses. On reading, start_element stacks the open tags and sends wanted text to a field of
 * TcxReader; end_element pops them and, when a point ends, has point_of turn its texts into
 * numbers for the stores or the course. Pending flags carry the start of a track, segment or lap
 * over to the next point stored. On writing, segment_totals goes over the track before
 * write_activity does, because a lap's totals stand ahead of its points. The writers append to one
 * string, which write_tcx hands to the output at the end.
 */
#include "formats/tcx.h"

#include <expat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/output.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "base/text_helpers.h"
#include "formats/gpx.h"
#include "formats/xml_element_text.h"
#include "formats/ozi_common.h"
#include "formats/point_input.h"
#include "formats/point_records.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "geo/utm.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/decode.h"

namespace tesk {

namespace {

// great_circle_distance counts in nautical miles and TCX in metres, so its results are multiplied
// by this.
constexpr double kMetresPerNauticalMile = 1852.0;

// The elements the reader acts on; every other one is passed over.
enum class Tag : uint8_t {
    other,
    root,
    activity,
    lap,
    track,
    trackpoint,
    position,
    latitude,
    longitude,
    altitude,
    distance,
    heart_rate,
    value,
    cadence,
    time,
    course,
    name,
    course_point,
    notes,
    tpx,
    speed,
    watts,
    id,
};

constexpr XmlTagName<Tag> kTagNames[] = {
    {"TrainingCenterDatabase", Tag::root},
    {"Activity", Tag::activity},
    {"Lap", Tag::lap},
    {"Track", Tag::track},
    {"Trackpoint", Tag::trackpoint},
    {"Position", Tag::position},
    {"LatitudeDegrees", Tag::latitude},
    {"LongitudeDegrees", Tag::longitude},
    {"AltitudeMeters", Tag::altitude},
    {"DistanceMeters", Tag::distance},
    {"HeartRateBpm", Tag::heart_rate},
    {"Value", Tag::value},
    {"Cadence", Tag::cadence},
    {"Time", Tag::time},
    {"Course", Tag::course},
    {"Name", Tag::name},
    {"CoursePoint", Tag::course_point},
    {"Notes", Tag::notes},
    {"TPX", Tag::tpx},
    {"Speed", Tag::speed},
    {"Watts", Tag::watts},
    {"Id", Tag::id},
};
constexpr XmlTagTable kTags(kTagNames, Tag::other);

Tag tag_of(const char* name) { return kTags.find(xml_local_name(name)); }

// What the file says about one trackpoint or course point.
struct PointText {
    std::string time, latitude, longitude, altitude, distance, heart_rate, cadence, speed, watts, name, notes;
    // This list must name all the strings above: one left out would carry its text over into the
    // next point that lacks the element.
    void clear() {
        for (std::string* s : {&time, &latitude, &longitude, &altitude, &distance, &heart_rate, &cadence, &speed,
                               &watts, &name, &notes})
            s->clear();
    }
};

// The state the expat callbacks share. They get it as user data, so it has to stay in place until
// the parser is freed.
struct TcxReader {
    explicit TcxReader(Session& session)
        : course(session.record, session.stores), current(session.record), stores(session.stores) {}

    XML_Parser parser = nullptr;
    // Tags of the elements now open, outermost first; when an element begins, the last one is its
    // parent.
    std::vector<Tag> open;
    XmlElementText element_text;
    PointText text;
    // The point of the trackpoint or course point that ended, with every
    // value it gave (the measured ones in its extras); one for the whole
    // file, so that its texts keep their room from point to point.
    PointInput point;
    // True between the start and the end of a Trackpoint or CoursePoint. text_target uses it to
    // tell a point's DistanceMeters from a lap's own total of the same name.
    bool in_point = false;
    // The next activity trackpoint stored begins a segment. Starts true so that the first one does
    // so even without a Lap or Track around it.
    bool segment_pending = true;
    bool lap_pending = false;  // the next activity trackpoint begins a lap
    // Counts through the whole file, not anew for each activity, so lap waypoints of several
    // activities go on in number.
    int laps = 0;

    // The activity being read: its sport and id name its track.
    std::string sport, activity_id;
    bool track_pending = false;  // the next activity trackpoint begins its track

    bool in_course = false;
    std::string course_name;
    CourseInput course;
    std::string root;  // name of the root element when it is not TrainingCenterDatabase
    CurrentRecord& current;  // the run's record and stores, for the parser's callbacks
    Stores& stores;
};

// Gives nothing for an empty text as for one that is not a number, so a missing and an unreadable
// value are treated alike.
std::optional<double> number_of(const std::string& text) {
    double v;
    if (!text.empty() && parse_number(text, v)) return v;
    return std::nullopt;
}

// The digits of an XML time after the second's point, trailing zeros
// dropped, into digits: "25" of "2013-04-30T19:23:57.250Z", "" of a whole
// second.
void time_fraction(std::string_view time, std::string& digits) {
    digits.clear();
    const std::size_t dot = time.find('.');
    if (dot == std::string_view::npos) return;
    // For "57.250Z" the first loop stops at the Z and the second steps back over the 0, leaving
    // "25". For "57.000Z" the second loop steps back to just after the point, leaving "".
    std::size_t end = dot + 1;
    while (end < time.size() && time[end] >= '0' && time[end] <= '9') ++end;
    while (end > dot + 1 && time[end - 1] == '0') --end;
    digits.assign(time.substr(dot + 1, end - dot - 1));
}

// The point of the texts read into reader.point, or false when it has no
// position.
bool point_of(TcxReader& reader) {
    const PointText& t = reader.text;
    double latitude, longitude;
    // With both texts empty the point simply had no position, which is no fault and goes
    // unreported; a text that does not parse is reported with its line.
    if (t.latitude.empty() && t.longitude.empty()) return false;
    if (!parse_number(t.latitude, latitude) || !parse_number(t.longitude, longitude)) {
        report_skipped("line", static_cast<long>(XML_GetCurrentLineNumber(reader.parser)), "position not a number");
        return false;
    }
    PointInput& p = reader.point;
    // The point is reused for the whole file, so what the last one left, including new_track in
    // its extras, has to go before new values come in.
    p.name.clear();
    p.comment.clear();
    p.extras.clear();
    p.latitude = latitude;
    p.longitude = longitude;
    if (t.time.empty() || !gpx_time_to_date_text(t.time, p.date_text))
        p.date_text.clear();
    else
        time_fraction(t.time, p.extras.fraction);
    // An altitude that is absent or not a number leaves this empty; the point is still kept.
    p.altitude = number_of(t.altitude);
    // Zero for a valid position; otherwise the line the parser is at, which is where the point's
    // end tag stands.
    p.line = position_valid(latitude, longitude) ? 0 : static_cast<long>(XML_GetCurrentLineNumber(reader.parser));
    RecordExtras& x = p.extras;
    // Pairs each text with the extra it fills. A text without a number leaves its extra as
    // extras.clear() set it, so an absent value is not mistaken for a measured 0.
    const std::pair<const std::string*, double*> values[] = {
        {&t.distance, &x.distance}, {&t.heart_rate, &x.heart_rate}, {&t.cadence, &x.cadence},
        {&t.speed, &x.speed},       {&t.watts, &x.power}};
    for (const auto& [text, value] : values)
        if (const auto number = number_of(*text)) *value = *number;
    return true;
}

// Called when a Trackpoint ends. A point in a course goes to the course; any other goes to the
// track, taking with it whatever beginnings are pending.
void end_trackpoint(CurrentRecord& current, Stores& stores, TcxReader& reader) {
    // Trackpoints without a position (indoors, before a fix) are passed over.
    if (!point_of(reader)) return;
    PointInput& point = reader.point;
    if (reader.in_course) {
        // The name is set with each point because it may be read at any moment before; end_course
        // sets it once more for a name that comes after the last point.
        reader.course.set_name(reader.course_name);
        reader.course.add_point(point);
        return;
    }
    if (reader.track_pending) {
        // The activity's track is named by its sport and id (its start time).
        RecordExtras& x = point.extras;
        x.new_track = true;
        // group_type holds the sport alone, which segment_totals later reads back for the Sport
        // attribute. group_name joins both: "Running" and "2013-04-30T19:23:57Z" give "Running
        // 2013-04-30T19:23:57Z", and without a sport the id stands with no blank before it.
        x.group_type = reader.sport;
        x.group_name = reader.sport;
        if (!reader.activity_id.empty()) x.group_name += (x.group_name.empty() ? "" : " ") + reader.activity_id;
    }
    // A point that is not stored leaves the pending flags set, so the track, segment and lap begin
    // at the next point that is. Clearing them earlier would lose the beginning along with the
    // point.
    if (!store_input_track_point(current, stores, point, reader.segment_pending)) return;
    reader.segment_pending = false;
    reader.track_pending = false;
    // Where an activity's lap begins is a waypoint, as the lap button marks a place.
    if (reader.lap_pending && !reader.in_course) {
        // The waypoint reuses the track point's position, time and altitude, but must not take
        // over its measured values or its new_track mark.
        point.extras.clear();
        // Counted up before use, so the first is LAP001; the remainder keeps three digits, and the
        // 1000th lap becomes LAP000.
        point.name = format_text("LAP%03d", ++reader.laps % 1000);
        store_input_waypoint(current, stores, point);
    }
    reader.lap_pending = false;
}

// Stores the point as a waypoint first and tells the course of it only when that succeeded, so the
// course gets no point that the waypoints lack.
void end_course_point(CurrentRecord& current, Stores& stores, TcxReader& reader) {
    if (!point_of(reader)) return;
    PointInput& point = reader.point;
    point.name = reader.text.name;
    point.comment = reader.text.notes;
    if (store_input_waypoint(current, stores, point))
        reader.course.add_course_point(point.latitude, point.longitude, reader.text.name);
}

// Runs at the Course end tag, or from read_tcx when reading stopped inside a course. in_course is
// cleared here so that the second call does not follow the first.
void end_course(TcxReader& reader) {
    reader.in_course = false;
    reader.course.set_name(reader.course_name);
    reader.course.finish();
}

// Where the text of an element goes, by the element and the one it is in.
std::string* text_target(TcxReader& reader, Tag tag, Tag parent) {
    PointText& t = reader.text;
    // These five count only inside their own parent: a Value directly in the trackpoint, or a
    // Speed outside TPX, gets no target and its text is dropped.
    if (reader.in_point) {
        switch (tag) {
            case Tag::latitude: return parent == Tag::position ? &t.latitude : nullptr;
            case Tag::longitude: return parent == Tag::position ? &t.longitude : nullptr;
            case Tag::value: return parent == Tag::heart_rate ? &t.heart_rate : nullptr;
            case Tag::speed: return parent == Tag::tpx ? &t.speed : nullptr;
            case Tag::watts: return parent == Tag::tpx ? &t.watts : nullptr;
            default: break;
        }
        // What remains must be a direct child of the point, so a Time or Cadence nested deeper in
        // an extension cannot overwrite the point's own.
        if (parent != Tag::trackpoint && parent != Tag::course_point) return nullptr;
        switch (tag) {
            case Tag::time: return &t.time;
            case Tag::altitude: return &t.altitude;
            case Tag::distance: return &t.distance;
            case Tag::cadence: return &t.cadence;
            case Tag::name: return parent == Tag::course_point ? &t.name : nullptr;
            case Tag::notes: return parent == Tag::course_point ? &t.notes : nullptr;
            default: return nullptr;
        }
    }
    // Outside a point two texts matter. The parent check keeps the Name of something else inside
    // the activity or course, such as a device, from becoming the course's name.
    if (tag == Tag::name && parent == Tag::course) return &reader.course_name;
    if (tag == Tag::id && parent == Tag::activity) return &reader.activity_id;
    return nullptr;
}

// Only the sport is known at this moment. The Id is an element of its own, read later, so the
// track's name is put together when its first point is stored.
void begin_activity(TcxReader& reader, const XML_Char** attributes) {
    reader.sport.clear();
    reader.activity_id.clear();
    reader.track_pending = true;
    // Expat gives names and values in turn, ended by a null pointer, hence steps of two. The value
    // is copied because expat's strings last only for the callback.
    for (const XML_Char** a = attributes; a[0]; a += 2)
        if (std::strcmp(a[0], "Sport") == 0) reader.sport = a[1];
}

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    TcxReader& reader = *static_cast<TcxReader*>(data);
    const Tag tag = tag_of(name);
    // The outermost element decides whether this is TCX at all. Stopping makes XML_ParseBuffer
    // return an error, and the name kept in root tells parse_file that the cause was this and not
    // damaged XML.
    if (reader.open.empty() && tag != Tag::root) {
        reader.root = name;
        XML_StopParser(reader.parser, XML_FALSE);
        return;
    }
    const Tag parent = reader.open.empty() ? Tag::other : reader.open.back();
    switch (tag) {
        case Tag::activity: begin_activity(reader, attributes); break;
        case Tag::lap:
            // Flags only: the lap's place and time are not known until a trackpoint with a
            // position is stored. A lap without one makes no waypoint.
            reader.lap_pending = true;
            reader.segment_pending = true;
            break;
        case Tag::track: reader.segment_pending = true; break;
        case Tag::trackpoint:
        case Tag::course_point:
            // Emptied at the start, so a value the last point had cannot show up in one that
            // leaves it out.
            reader.text.clear();
            reader.in_point = true;
            break;
        case Tag::course:
            reader.in_course = true;
            reader.course_name.clear();
            reader.course.begin("TCX");
            reader.segment_pending = true;
            break;
        default:
            // While one element's text is being gathered, elements inside it get no target of
            // their own. The depth passed is the stack's size before this element is pushed;
            // end_element passes the size before the pop, which for the same element is one more.
            if (std::string* target = reader.element_text.target ? nullptr : text_target(reader, tag, parent))
                begin_element_text(reader.parser, reader.element_text, target, reader.open.size(),
                                   gather_element_text<TcxReader>);
            break;
    }
    reader.open.push_back(tag);
}

void XMLCALL end_element(void* data, const XML_Char*) {
    TcxReader& reader = *static_cast<TcxReader*>(data);
    // Expat can still call this for an empty root element such as <gpx/> after start_element has
    // stopped the parser and pushed nothing, and back() needs an entry.
    if (reader.open.empty()) return;
    // Closes the text before the tag is popped, while the stack still has the depth of the element
    // that ends.
    end_element_text(reader.parser, reader.element_text, reader.open.size());
    const Tag tag = reader.open.back();
    reader.open.pop_back();
    switch (tag) {
        case Tag::trackpoint:
            // end_trackpoint needs only the gathered texts, so the flag can drop first; elements
            // after the point are then no longer taken as its parts.
            reader.in_point = false;
            end_trackpoint(reader.current, reader.stores, reader);
            break;
        case Tag::course_point:
            reader.in_point = false;
            end_course_point(reader.current, reader.stores, reader);
            break;
        case Tag::course: end_course(reader); break;
        default: break;
    }
}

// Feeds the open file to the parser in chunks; false at a fault (reported
// here) or at a root element of another name.
bool parse_file(TcxReader& reader, std::FILE* file) {
    constexpr std::size_t kReadChunk = 1 << 18;
    const char* name = run.input_path.c_str();
    for (;;) {
        // Reading straight into expat's own buffer saves copying each chunk. The buffer has to be
        // asked for anew before each read.
        void* buffer = XML_GetBuffer(reader.parser, static_cast<int>(kReadChunk));
        if (!buffer) {
            report_unreadable_input("Out of memory reading TCX file '%s'\n", name);
            return false;
        }
        const std::size_t got = std::fread(buffer, 1, kReadChunk, file);
        // A short read marks the end. A file of exactly 524288 bytes fills two chunks, and a third
        // read of 0 bytes tells expat that the document is over, so that an element still open is
        // reported.
        const bool last = got < kReadChunk;
        if (XML_ParseBuffer(reader.parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            if (!reader.root.empty()) {
                report_unreadable_input("Not a TCX file: '%s' (its root element is <%s>)\n", name, reader.root.c_str());
            } else {
                // Expat counts lines from 1 but columns from 0, hence the 1 added to the column
                // only.
                report_unreadable_input("TCX file '%s' is damaged at line %lu, column %lu: %s\n", name,
                                        static_cast<unsigned long>(XML_GetCurrentLineNumber(reader.parser)),
                                        static_cast<unsigned long>(XML_GetCurrentColumnNumber(reader.parser)) + 1,
                                        XML_ErrorString(XML_GetErrorCode(reader.parser)));
            }
            return false;
        }
        if (last) return true;
    }
}

// ---- writing ----

void append_number(std::string& out, const char* indent, const char* tag, double value, int decimals) {
    std::string text;
    append_fixed(text, value, decimals);
    append_element(out, indent, tag, text);
}

// The current record's time as an XML time; "" when it holds no valid date.
std::string iso_time(CurrentRecord& current) {
    std::string time;
    append_iso_time(current, time);
    return time;
}

void append_position(std::string& out, const char* indent, const char* tag, double lat, double lon) {
    const std::string inner = std::string(indent) + "  ";
    out += indent;
    out += '<';
    out += tag;
    out += ">\n";
    // Seven decimals of a degree of latitude are about a centimetre on the ground.
    append_number(out, inner.c_str(), "LatitudeDegrees", lat, 7);
    append_number(out, inner.c_str(), "LongitudeDegrees", lon, 7);
    out += indent;
    out += "</";
    out += tag;
    out += ">\n";
}

// A whole number of the range a TCX element allows, or false.
bool byte_value(double value, int low, int high, int& out) {
    // NaN stands for a value that was not measured, and it has to be caught before lround, whose
    // result for it is unspecified. The range is checked after rounding: 254.6 becomes 255, which
    // passes as a heart rate but not as a cadence.
    if (std::isnan(value)) return false;
    const long rounded = std::lround(value);
    if (rounded < low || rounded > high) return false;
    out = static_cast<int>(rounded);
    return true;
}

// The values measured with the point, in the order the schema gives them:
// heart rate, cadence, then speed and power in the activity extension.
void append_measured(std::string& out, const std::string& inner, const RecordExtras& x) {
    int whole = 0, power = 0;
    // The lower limits differ on purpose of the range: a heart rate of 0 is left out, while a
    // cadence of 0, as when coasting, is written.
    if (byte_value(x.heart_rate, 1, 255, whole)) {
        out += inner;
        out += "<HeartRateBpm>\n";
        append_element(out, (inner + "  ").c_str(), "Value", std::to_string(whole));
        out += inner;
        out += "</HeartRateBpm>\n";
    }
    if (byte_value(x.cadence, 0, 254, whole)) append_element(out, inner.c_str(), "Cadence", std::to_string(whole));
    const bool speed = !std::isnan(x.speed) && x.speed >= 0;
    const bool watts = byte_value(x.power, 0, 65535, power);
    // Both are decided before anything is written, so that a point with neither gets no empty
    // Extensions element. The ns3 prefix is declared on the root element by write_tcx.
    if (!speed && !watts) return;
    const std::string tpx = inner + "  ";
    out += inner;
    out += "<Extensions>\n";
    out += tpx;
    out += "<ns3:TPX>\n";
    if (speed) append_number(out, (tpx + "  ").c_str(), "ns3:Speed", x.speed, 3);
    if (watts) append_element(out, (tpx + "  ").c_str(), "ns3:Watts", std::to_string(power));
    out += tpx;
    out += "</ns3:TPX>\n";
    out += inner;
    out += "</Extensions>\n";
}

// A trackpoint of the current record; distance in metres from the start.
void append_trackpoint(CurrentRecord& current, std::string& out, const char* indent, double distance) {
    const std::string inner = std::string(indent) + "  ";
    const RecordExtras& x = current.extras;
    out += indent;
    out += "<Trackpoint>\n";
    // The fraction is put before the text's last character: "2013-04-30T19:23:57Z" with "25"
    // becomes "2013-04-30T19:23:57.25Z". Without a valid date there is no Time element, and the
    // fraction is dropped too.
    std::string time = iso_time(current);
    // The fraction of the second the point was read with.
    if (!time.empty() && !x.fraction.empty()) time.insert(time.size() - 1, "." + x.fraction);
    if (!time.empty()) append_element(out, inner.c_str(), "Time", time);
    append_position(out, inner.c_str(), "Position", current.latitude, current.longitude);
    if (current.altitude_known) append_number(out, inner.c_str(), "AltitudeMeters", current.altitude, 3);
    append_number(out, inner.c_str(), "DistanceMeters", distance, 2);
    append_measured(out, inner, x);
    out += indent;
    out += "</Trackpoint>\n";
}

// Seconds since 1970 of the current record's time, or nothing.
std::optional<int64_t> seconds_of_current(CurrentRecord& current) {
    // The date text has to be parsed into the record's fields first, since both the check and the
    // conversion below read those. The result is in whole seconds; the fraction kept in the extras
    // is not added.
    parse_date_text(current, current.date_text);
    const CurrentRecord& r = current;
    if (!calendar_fields_valid(r.month, r.day, r.year, r.hour, r.minute, r.second)) return std::nullopt;
    return unix_seconds_of_fields(current);
}

// One entry for each segment, in track order; write_activity takes them up by position when it
// opens its laps.
struct SegmentTotals {
    double seconds = 0, metres = 0;
    std::string start_time;
    bool new_track = false;  // begins a track of its own: an activity
    std::string sport;       // the activity's, given with its first point
};

// One pass over the track: the time, length and start of every segment.
std::vector<SegmentTotals> segment_totals(CurrentRecord& current, Stores& stores) {
    std::vector<SegmentTotals> segments;
    double previous_lat = 0, previous_lon = 0;
    int64_t first_time = 0;
    bool timed = false;  // the segment has a point with a time
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        // This test must split the track just as the one in write_activity does, or laps would get
        // the totals of another segment.
        if (current.segment_start || current.extras.new_track || segments.empty()) {
            segments.emplace_back();
            segments.back().start_time = iso_time(current);
            // The first point begins a track even when nothing marks it so.
            segments.back().new_track = current.extras.new_track || i == 1;
            segments.back().sport = current.extras.group_type;
            timed = false;
        } else {
            // Only steps inside a segment count: its first point comes through the other branch,
            // so the gap from the segment before adds nothing.
            segments.back().metres += great_circle_distance(previous_lat, previous_lon, current.latitude,
                                                             current.longitude) *
                                      kMetresPerNauticalMile;
        }
        previous_lat = current.latitude;
        previous_lon = current.longitude;
        if (const auto t = seconds_of_current(current)) {
            if (!timed) first_time = *t;
            timed = true;
            // Overwritten at each timed point, so the last one stands. Points at 100 s, without a
            // time, and at 160 s give 60; a segment without times keeps 0.
            segments.back().seconds = static_cast<double>(*t - first_time);
        }
    }
    // Puts a track kept in a file back to its start for the pass that follows.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    return segments;
}

// The sports TCX names; a track of another sport is "Other".
const char* tcx_sport(std::string_view sport) {
    // The comparison is exact, so "running" or an empty sport gives "Other". The result is one of
    // three fixed words and needs no XML escaping in the attribute.
    if (sport == "Running") return "Running";
    if (sport == "Biking" || sport == "Cycling" || sport == "E-biking") return "Biking";
    return "Other";
}

// Needs at least one track point, which write_tcx checks. Laps and activities are closed when the
// next one begins and once more after the loop, with in_lap and in_activity telling whether there
// is something to close.
void write_activity(CurrentRecord& current, Stores& stores, Output& out, std::string& piece) {
    const std::vector<SegmentTotals> segments = segment_totals(current, stores);
    piece += "  <Activities>\n";
    std::size_t segment = 0;
    double distance = 0, previous_lat = 0, previous_lon = 0;
    bool in_lap = false, in_activity = false;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(current, stores, i, false);
        // The test on in_lap opens a lap for the first point even when it carries no mark.
        if (current.segment_start || current.extras.new_track || !in_lap) {
            if (in_lap) piece += "        </Track>\n      </Lap>\n";
            const SegmentTotals& s = segments[segment < segments.size() ? segment : segments.size() - 1];
            ++segment;
            // Every track is an activity of its own, its laps the segments.
            if (s.new_track || !in_activity) {
                // The lap before was closed just above, so the activity can end here with its
                // elements properly nested.
                if (in_activity) piece += "    </Activity>\n";
                piece += "    <Activity Sport=\"";
                piece += tcx_sport(s.sport);
                piece += "\">\n";
                // An activity is identified by its start time, taken from the first point of its
                // first segment.
                append_element(piece, "      ", "Id", s.start_time);
                in_activity = true;
                // Set back for a new activity only, so the distance runs on through its laps: if
                // the first lap ends at 1000 m, the second begins at 1000 m, the gap between them
                // not counted.
                distance = 0;
            }
            piece += "      <Lap StartTime=\"";
            append_xml_text(piece, s.start_time);
            piece += "\">\n";
            append_number(piece, "        ", "TotalTimeSeconds", s.seconds, 1);
            append_number(piece, "        ", "DistanceMeters", s.metres, 2);
            piece +=
                "        <Calories>0</Calories>\n"
                "        <Intensity>Active</Intensity>\n"
                "        <TriggerMethod>Manual</TriggerMethod>\n"
                "        <Track>\n";
            in_lap = true;
        } else {
            distance += great_circle_distance(previous_lat, previous_lon, current.latitude, current.longitude) *
                        kMetresPerNauticalMile;
        }
        previous_lat = current.latitude;
        previous_lon = current.longitude;
        // The distances the file gave are kept; the points after one go on from it.
        if (!std::isnan(current.extras.distance)) distance = current.extras.distance;
        // If the sum has come to 1204.6 m and the file gave 1200 for this point, 1200 is written,
        // and a point 10 m further on without a distance of its own gets 1210.
        append_trackpoint(current, piece, "          ", distance);
        // Hands text on from 64512 bytes, so memory stays small however long the track is; the
        // 1024 bytes spare leave room for another point within what write_tcx reserved.
        if (piece.size() >= (1 << 16) - 1024) {
            out.text(piece);
            piece.clear();
        }
    }
    if (in_lap) piece += "        </Track>\n      </Lap>\n";
    if (in_activity) piece += "    </Activity>\n";
    // What is left in the string is not handed over here: write_tcx adds the courses to it and
    // writes it at the end.
    piece += "  </Activities>\n";
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
}

// A course point's name is at most 10 characters; a course's at most 15.
constexpr std::size_t kCoursePointNameLength = 10;
constexpr std::size_t kCourseNameLength = 15;

// Decodes the whole route into points first, because the lap's length, time and end position come
// before the points, and the points are then gone through twice.
void write_course(CurrentRecord& current, Stores& stores, std::string& piece, const StoredRoute& stored_route) {
    const int route = stored_route.number;
    struct Point {
        double latitude, longitude, distance;
        bool has_altitude;
        double altitude;
        std::string time, name;
        std::optional<int64_t> seconds;
    };
    std::vector<Point> points;
    std::string name;
    // Slots count from 1, and empty ones are passed over, so a gap in a route only joins its
    // neighbours.
    for (long slot = 1; slot <= stored_route.slots(); ++slot) {
        const std::string& line = stored_route.point(slot);
        if (line.empty()) continue;
        // The first slot is decoded in a way of its own, and the route's name is taken from that
        // record.
        decode_record(current, stores, 0, slot == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &line);
        if (slot == 1) name = current.route_name;
        std::string ident = current.ident;
        trim_blanks(ident);
        const double distance =
            points.empty() ? 0
                           : points.back().distance + great_circle_distance(points.back().latitude,
                                                                            points.back().longitude, current.latitude,
                                                                            current.longitude) *
                                                          kMetresPerNauticalMile;
        // The braces fill Point by position, so these have to follow the order of its members.
        points.push_back({current.latitude, current.longitude, distance, current.altitude_known, current.altitude,
                          iso_time(current), ident, seconds_of_current(current)});
    }
    // front() and back() below need at least one point, and a route without any gets no Course.
    if (points.empty()) return;
    trim_blanks(name);
    // Route number 3 without a name becomes "Route 3".
    if (name.empty()) name = format_text("Route %d", route);
    piece += "    <Course>\n";
    append_element(piece, "      ", "Name", record_text(name, kCourseNameLength));
    piece += "      <Lap>\n";
    // The times of the first and last points, when they have them, give the lap's time.
    const auto& first = points.front().seconds;
    const auto& last = points.back().seconds;
    append_number(piece, "        ", "TotalTimeSeconds",
                  first && last && *last >= *first ? static_cast<double>(*last - *first) : 0, 1);
    append_number(piece, "        ", "DistanceMeters", points.back().distance, 2);
    append_position(piece, "        ", "BeginPosition", points.front().latitude, points.front().longitude);
    append_position(piece, "        ", "EndPosition", points.back().latitude, points.back().longitude);
    piece += "        <Intensity>Active</Intensity>\n      </Lap>\n      <Track>\n";
    for (const Point& p : points) {
        piece += "        <Trackpoint>\n";
        if (!p.time.empty()) append_element(piece, "          ", "Time", p.time);
        append_position(piece, "          ", "Position", p.latitude, p.longitude);
        if (p.has_altitude) append_number(piece, "          ", "AltitudeMeters", p.altitude, 3);
        append_number(piece, "          ", "DistanceMeters", p.distance, 2);
        piece += "        </Trackpoint>\n";
    }
    piece += "      </Track>\n";
    for (const Point& p : points) {
        // A point without a name appears only as a trackpoint above.
        if (p.name.empty()) continue;
        piece += "      <CoursePoint>\n";
        append_element(piece, "        ", "Name", record_text(p.name, kCoursePointNameLength));
        if (!p.time.empty()) append_element(piece, "        ", "Time", p.time);
        append_position(piece, "        ", "Position", p.latitude, p.longitude);
        if (p.has_altitude) append_number(piece, "        ", "AltitudeMeters", p.altitude, 3);
        // A name of 10 bytes is written without Notes, one of 11 with them. On reading,
        // end_course_point takes the Notes as the waypoint's comment.
        piece += "        <PointType>Generic</PointType>\n";
        // The whole name, when the point's name had to be cut.
        if (p.name.size() > kCoursePointNameLength) append_element(piece, "        ", "Notes", p.name);
        piece += "      </CoursePoint>\n";
    }
    piece += "    </Course>\n";
}

}  // namespace

void read_tcx(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    begin_point_input(current);
    TcxReader reader(session);
    reader.parser = XML_ParserCreate(nullptr);
    if (!reader.parser) {
        report_unreadable_input("Out of memory reading TCX file '%s'\n", run.input_path.c_str());
        return;
    }
    reader.open.reserve(16);
    // The callbacks find the reader through this pointer. It is a local of this function, and the
    // parser is freed before it goes out of scope.
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, start_element, end_element);
    // An XML declaration is allowed only at the very start of a document, so expat would refuse a
    // file with blanks ahead of it.
    skip_leading_blanks(run.input_file);
    // The result is not needed: parse_file has reported the fault, and the points stored until
    // then are kept.
    parse_file(reader, run.input_file);
    XML_ParserFree(reader.parser);
    // A course cut off by damage keeps the points read.
    if (reader.in_course) end_course(reader);
    end_point_input(current, stores);
}

void write_tcx(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    std::string piece;
    piece.reserve(1 << 16);
    piece +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\""
        " xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xsi:schemaLocation=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2"
        " http://www.garmin.com/xmlschemas/TrainingCenterDatabasev2.xsd\">\n";
    if (stores.track_count > 0) write_activity(current, stores, out, piece);
    bool courses = false;
    for (const StoredRoute& stored_route : stores.routes) {
        // Routes without points are passed over before the Courses element is opened, so it is
        // written only when there is a route with points.
        if (stored_route.point_count() == 0) continue;
        if (!courses) piece += "  <Courses>\n";
        courses = true;
        write_course(current, stores, piece, stored_route);
    }
    if (courses) piece += "  </Courses>\n";
    piece += "</TrainingCenterDatabase>\n";
    out.text(piece);
    // Waypoints have no place of their own in TCX, so the user is told how many stay behind.
    if (stores.waypoint_count() > 0)
        std::fprintf(stderr, "TCX file '%s' holds no waypoints outside courses: %ld waypoints are not written\n",
                     run.current_output_name.c_str(), stores.waypoint_count());
    out.close();
}

}  // namespace tesk
