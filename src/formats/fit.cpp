/*
 * Reads FIT activities and courses into the store and writes one route or track as a FIT course.
 * On reading, decoded messages pass one at a time through a dispatcher that keeps what later
 * messages depend on (file type, clock offset, sport, open segment) in one reader state and hands
 * positions on as track points, waypoints or course points. Writing takes two passes over the same
 * points, because the header in front needs the data size and the lap needs length and end time.
 * The bytes go through one writer that keeps the running checksum, so the order of the writing
 * calls is the file's layout.
 */
#include "formats/fit.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/messages.h"
#include "base/output.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "formats/fit_decode.h"
#include "formats/ozi_common.h"
#include "formats/point_input.h"
#include "formats/point_records.h"
#include "geo/date_text.h"
#include "geo/utm.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/decode.h"

namespace tesk {

namespace {

constexpr double kMetresPerNauticalMile = 1852.0;

// What has to be remembered from one message to the next while a single file is read; read_fit
// makes a new one for each file.
struct FitReader {
    explicit FitReader(Session& session) : course(session.record, session.stores) {}

    // Stays 0 until a file id message sets it. Only the course type is treated differently; other
    // types are read as activities.
    int file_type = 0;
    // The activity's track: its sport (from a sport or session message) and
    // the stored index of its first point, named once the sport is known.
    int sport = -1;
    // Set only once a point has really been stored, so a first point that is refused leaves the
    // start of the track to the next one.
    bool track_started = false;
    bool track_named_by_sport = false;
    // Counts from 1, as stores.track_count does; 0 means no point yet.
    long long first_track_index = 0;
    int64_t start_time = 0;
    // True from the start, so that the first stored point opens a segment.
    bool segment_pending = true;
    CourseInput course;
    PointInput input;  // of the record being read
    int laps = 0;
    // Seconds to add to times counted from the device's start (below
    // kFitFirstAbsoluteTime): from a timestamp correlation, or else the
    // file's creation time.
    double system_time_offset = 0;
    // A correlation outranks the creation time: have_offset is set by either, have_correlation
    // keeps a later file id from replacing the better offset.
    bool have_correlation = false, have_offset = false;
};

// Times of the device's own clock made absolute; without an offset they are
// no time at all.
void make_time_absolute(FitReader& reader, FitMessage& m) {
    const int key = static_cast<int>(FitKey::timestamp);
    // Values from kFitFirstAbsoluteTime on are real times already and must not be shifted.
    if (!m.present[key] || m.value[key] >= kFitFirstAbsoluteTime) return;
    if (reader.have_offset)
        m.value[key] += reader.system_time_offset;
    else
        m.present[key] = false;
}

// Fills in the point a record with a position gives. The same input serves
// every record: whatever a record may set is set or reset here.
void fill_input(const FitMessage& m, PointInput& in) {
    using K = FitKey;
    in.latitude = m.get(K::latitude);
    in.longitude = m.get(K::longitude);
    // A missing or unconvertible time clears the text; otherwise the point would keep the date of
    // the record before it.
    if (!m.has(K::timestamp) || !unix_time_to_date_text(fit_time_to_unix(m.get(K::timestamp)), in.date_text))
        in.date_text.clear();
    // The wider fields win where both are given.
    if (m.has(K::enhanced_altitude))
        in.altitude = m.get(K::enhanced_altitude);
    else if (m.has(K::altitude))
        in.altitude = m.get(K::altitude);
    else
        in.altitude.reset();
    // A missing reading becomes kNoValue, not 0, which would pass for a measured value.
    auto measured = [&m](K key) { return m.has(key) ? m.get(key) : kNoValue; };
    RecordExtras& x = in.extras;
    x.speed = m.has(K::enhanced_speed) ? m.get(K::enhanced_speed) : measured(K::speed);
    x.heart_rate = measured(K::heart_rate);
    x.cadence = measured(K::cadence);
    x.power = measured(K::power);
    x.temperature = measured(K::temperature);
    x.distance = measured(K::distance);
    // name_track sets these for the first point only. If they were left standing, later points
    // would claim to start a track as well.
    x.new_track = false;
    x.group_type.clear();
    x.group_name.clear();
}

// The FIT sports by number, as a track's type names them.
constexpr const char* kSportNames[] = {
    "Generic",       "Running",        "Cycling",       "Transition",         "Fitness equipment",
    "Swimming",      "Basketball",     "Soccer",        "Tennis",             "American football",
    "Training",      "Walking",        "Cross-country skiing", "Alpine skiing", "Snowboarding",
    "Rowing",        "Mountaineering", "Hiking",        "Multisport",         "Paddling",
    "Flying",        "E-biking",       "Motorcycling",  "Boating",            "Driving",
    "Golf",          "Hang gliding",   "Horseback riding", "Hunting",         "Fishing",
    "Inline skating", "Rock climbing", "Sailing",       "Ice skating",        "Sky diving",
    "Snowshoeing",   "Snowmobiling",   "Stand-up paddleboarding", "Surfing",  "Wakeboarding",
    "Water skiing",  "Kayaking",       "Rafting",       "Windsurfing",        "Kitesurfing",
};

std::string sport_name(int sport) {
    // The index in the table is the sport's number, so the order of the names must be kept. It
    // covers 0 to 44; 1 gives "Running", 50 gives "Sport 50" and -1, not known yet, gives
    // "Activity".
    if (sport >= 0 && sport < static_cast<int>(std::size(kSportNames))) return kSportNames[sport];
    return sport < 0 ? "Activity" : format_text("Sport %d", sport);
}

// "2017-05-18T19:16:02Z" of seconds since 1970.
std::string iso_time_of(int64_t seconds) {
    // Rounds down for times before 1970 too: -1 gives day -1 and clock 86399, that is 23:59:59 on
    // the last day of 1969. Plain division would give day 0 and a negative clock.
    const int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t clock = seconds - day * 86400;
    const CalendarDate date = date_from_day_number(static_cast<int32_t>(day_number(1, 1, 1970) + day));
    std::string text;
    // A clock of 69362 gives 19 hours, 1156 % 60 = 16 minutes and 2 seconds.
    append_iso_time_text(text, date.year, date.month, date.day, static_cast<int>(clock / 3600),
                         static_cast<int>(clock / 60 % 60), static_cast<int>(clock % 60));
    return text;
}

// An activity's track is named by its sport and start: "Running 2017-05-18T19:16:02Z".
void name_track(const FitReader& reader, RecordExtras& extras) {
    extras.new_track = true;
    // The type stays empty while the sport is unknown, though the name then begins with
    // "Activity".
    extras.group_type = reader.sport >= 0 ? sport_name(reader.sport) : std::string();
    extras.group_name = sport_name(reader.sport) + " " + iso_time_of(reader.start_time);
}

// A sport learnt after the first point (from the session at the end of the
// file) renames the track where its first point is still in memory.
void rename_track(Stores& stores, FitReader& reader) {
    // Nothing to do before the first point is stored (take_record names it with the sport then
    // known), after the track has its sport's name, or without a sport.
    if (!reader.track_started || reader.track_named_by_sport || reader.sport < 0) return;
    // Set before the checks below, so a track that cannot be reached in memory keeps its first
    // name and is not tried again.
    reader.track_named_by_sport = true;
    if (stores.tracks_in_file() || reader.first_track_index < 1 ||
        reader.first_track_index > static_cast<long long>(stores.tracks.size()))
        return;
    // The index counts from 1, the vector from 0.
    std::string& text = stores.tracks[static_cast<std::size_t>(reader.first_track_index - 1)];
    RecordExtras extras;
    // The stored line holds its extras as text. They are taken out, given the new name and type
    // and appended again, so the point's other readings are carried along.
    take_extras(text, extras);
    name_track(reader, extras);
    append_extras(text, extras);
}

void take_sport(Stores& stores, FitReader& reader, const FitMessage& m) {
    // The first sport wins. In a file with several sessions the later sports do not rename the
    // track.
    if (reader.sport >= 0 || !m.has(FitKey::sport)) return;
    reader.sport = static_cast<int>(m.get(FitKey::sport));
    rename_track(stores, reader);
}

void take_record(CurrentRecord& current, Stores& stores, FitReader& reader, const FitMessage& m) {
    // Records without a position (before the first fix, indoors) carry
    // nothing the store can hold.
    if (!m.has(FitKey::latitude) || !m.has(FitKey::longitude)) return;
    PointInput& in = reader.input;
    fill_input(m, in);
    // The points of a course go to the course input instead of the track, so segments, track names
    // and start time play no part for them.
    if (reader.file_type == kFitFileCourse) {
        reader.course.add_point(in);
        return;
    }
    const bool first = !reader.track_started;
    if (first) {
        // An activity whose first point has no time starts at 0 and is named with
        // 1970-01-01T00:00:00Z.
        reader.start_time = m.has(FitKey::timestamp) ? fit_time_to_unix(m.get(FitKey::timestamp)) : 0;
        name_track(reader, in.extras);
        reader.track_named_by_sport = reader.sport >= 0;
    }
    // A refused point leaves segment_pending and track_started as they were, so the next point
    // opens the segment and, if need be, the track.
    if (!store_input_track_point(current, stores, in, reader.segment_pending)) return;
    reader.segment_pending = false;
    if (first) {
        reader.track_started = true;
        // The point just stored is the last one, so the count is its index.
        reader.first_track_index = stores.track_count;
    }
}

void take_named_point(CurrentRecord& current, Stores& stores, FitReader& reader, const FitMessage& m,
                      const std::string& name) {
    if (!m.has(FitKey::latitude) || !m.has(FitKey::longitude)) return;
    // A fresh input, unlike the shared one in take_record, so nothing of an earlier point can
    // remain in it.
    PointInput in;
    in.latitude = m.get(FitKey::latitude);
    in.longitude = m.get(FitKey::longitude);
    in.name = name;
    in.comment = m.description;
    if (m.has(FitKey::timestamp) && !unix_time_to_date_text(fit_time_to_unix(m.get(FitKey::timestamp)), in.date_text))
        in.date_text.clear();
    if (m.has(FitKey::altitude)) in.altitude = m.get(FitKey::altitude);
    store_input_waypoint(current, stores, in);
    // A course point is thus both a waypoint and a named place on the course; laps and locations
    // become waypoints only.
    if (m.is(FitMessageKind::course_point)) reader.course.add_course_point(in.latitude, in.longitude, m.name);
}

void take_message(CurrentRecord& current, Stores& stores, FitReader& reader, FitMessage& m) {
    // Has to come before the switch: the handlers then see an absolute timestamp or none at all.
    make_time_absolute(reader, m);
    switch (static_cast<FitMessageKind>(m.global)) {
        case FitMessageKind::file_id:
            if (m.has(FitKey::file_type)) reader.file_type = static_cast<int>(m.get(FitKey::file_type));
            // The creation time stands in for the moment the device's clock began, so it must
            // itself be absolute and gives way to a correlation.
            if (!reader.have_correlation && m.has(FitKey::time_created) &&
                m.get(FitKey::time_created) >= kFitFirstAbsoluteTime) {
                reader.system_time_offset = m.get(FitKey::time_created);
                reader.have_offset = true;
            }
            break;
        case FitMessageKind::timestamp_correlation:
            if (m.has(FitKey::timestamp) && m.has(FitKey::system_timestamp)) {
                // The same moment on both clocks: 1000000500 absolute and 500 on the device give
                // an offset of 1000000000. A later correlation replaces an earlier one.
                reader.system_time_offset = m.get(FitKey::timestamp) - m.get(FitKey::system_timestamp);
                reader.have_offset = reader.have_correlation = true;
            }
            break;
        case FitMessageKind::record: take_record(current, stores, reader, m); break;
        case FitMessageKind::event: {
            // -1 stands for a missing type and matches none of the stops.
            const int type = m.has(FitKey::event_type) ? static_cast<int>(m.get(FitKey::event_type)) : -1;
            // stop, stop_all, stop_disable, stop_disable_all
            const bool stop = type == kFitEventStop || type == kFitEventStopAll || type == 8 || type == 9;
            // Only a stopped timer ends a segment; the points recorded after the pause then begin
            // a new one.
            if (m.has(FitKey::event) && m.get(FitKey::event) == kFitEventTimer && stop) reader.segment_pending = true;
            break;
        }
        case FitMessageKind::lap: {
            // The end of every lap of an activity is a waypoint, as lap
            // buttons mark places; the one lap of a course is its summary.
            reader.segment_pending = true;
            if (reader.file_type == kFitFileCourse) break;
            char name[16];
            // Laps are counted even when they hold no position, so the numbers follow the device's
            // laps. The remainder keeps three digits: lap 7 is LAP007, lap 1000 is LAP000.
            std::snprintf(name, sizeof name, "LAP%03d", ++reader.laps % 1000);
            take_named_point(current, stores, reader, m, name);
            break;
        }
        case FitMessageKind::session:
        case FitMessageKind::sport: take_sport(stores, reader, m); break;
        case FitMessageKind::course: reader.course.set_name(m.name); break;
        case FitMessageKind::course_point:
        case FitMessageKind::location: take_named_point(current, stores, reader, m, m.name); break;
        default: break;
    }
}

// ---- writing ----

constexpr uint8_t kEnum = 0x00, kUint8 = 0x02, kUint16 = 0x84, kSint32 = 0x85, kUint32 = 0x86, kString = 0x07,
                  kUint32z = 0x8C;
// Includes the closing zero byte, which leaves 15 bytes for the name itself.
constexpr std::size_t kNameBytes = 16;
constexpr uint8_t kManufacturerDevelopment = 255;
// Marks a time that is not known, both in the structures here and in the written file.
constexpr uint32_t kInvalid32 = 0xFFFFFFFF;

// One field of a message definition. The tables below are written out as definitions and also give
// the sizes for the header, while the values are written by hand; a change to a table therefore
// needs the same order and widths in the code that writes that message.
struct FieldSpec {
    uint8_t number, size, base;
};

// The messages the course writer uses, each with its local type.
enum Local : uint8_t { kFileIdLocal, kCourseLocal, kLapLocal, kEventLocal, kRecordLocal, kCoursePointLocal };
constexpr FieldSpec kFileIdFields[] = {{0, 1, kEnum}, {1, 2, kUint16}, {2, 2, kUint16}, {3, 4, kUint32z}, {4, 4, kUint32}};
constexpr FieldSpec kCourseFields[] = {{4, 1, kEnum}, {5, kNameBytes, kString}};
constexpr FieldSpec kLapFields[] = {{253, 4, kUint32}, {2, 4, kUint32}, {3, 4, kSint32}, {4, 4, kSint32},
                                    {5, 4, kSint32},   {6, 4, kSint32}, {7, 4, kUint32}, {8, 4, kUint32},
                                    {9, 4, kUint32}};
constexpr FieldSpec kEventFields[] = {{253, 4, kUint32}, {0, 1, kEnum}, {1, 1, kEnum}, {4, 1, kUint8}};
constexpr FieldSpec kRecordFields[] = {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {2, 2, kUint16},
                                       {5, 4, kUint32}};
constexpr FieldSpec kCoursePointFields[] = {{254, 2, kUint16}, {1, 4, kUint32}, {2, 4, kSint32}, {3, 4, kSint32},
                                            {4, 4, kUint32},   {5, 1, kEnum},   {6, kNameBytes, kString}};

template <std::size_t N>
constexpr std::size_t definition_bytes(const FieldSpec (&)[N]) {
    // Six bytes stand before the fields: message header, reserved byte, byte order, two for the
    // global number and the field count. The record message with its 5 fields takes 6 + 15 = 21.
    return 6 + 3 * N;
}
template <std::size_t N>
constexpr std::size_t data_bytes(const FieldSpec (&fields)[N]) {
    // Starts at 1 for the message header byte. A record takes 1 + 4 + 4 + 4 + 2 + 4 = 19 bytes.
    std::size_t size = 1;
    for (const auto& f : fields) size += f.size;
    return size;
}

// One point of the course as it is written.
struct CoursePoint {
    double latitude = 0, longitude = 0;
    uint32_t time = kInvalid32;  // FIT seconds
    uint16_t altitude = 0xFFFF;  // (metres + 500) * 5
    uint32_t distance = 0;       // centimetres from the start
    std::string name;
};

// Writes little-endian messages and keeps the CRC of everything written.
class FitWriter {
public:
    explicit FitWriter(Output& out) : out_(out) {}
    // The one way to the output. Bytes written past it would be missing from the CRC.
    void bytes(const void* data, std::size_t n) {
        out_.write(data, n);
        crc_ = fit_crc16(crc_, data, n);
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        // Split by shifts, so the byte order in the file does not depend on the machine.
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void text(const std::string& s, std::size_t size) {
        // Zero-filled, and the text is limited to size - 1, so a zero byte closes the field. The
        // size must lie between 1 and 256.
        char field[256] = {};
        const std::string cut = record_text(s, size - 1);
        std::memcpy(field, cut.data(), cut.size());
        bytes(field, size);
    }
    template <std::size_t N>
    void define(uint8_t local, uint16_t global, const FieldSpec (&fields)[N]) {
        // Bit 0x40 marks a definition; a data message starts with the bare local number. For the
        // record message that is 0x44 and then 0x04.
        u8(static_cast<uint8_t>(0x40 | local));
        u8(0);  // reserved
        u8(0);  // little-endian
        u16(global);
        u8(static_cast<uint8_t>(N));
        for (const auto& f : fields) {
            u8(f.number);
            u8(f.size);
            u8(f.base);
        }
    }
    uint16_t crc() const { return crc_; }
    void write_crc() {
        // The CRC covers what was written before it. Writing it changes crc_ again, so it has to
        // be the last thing written.
        const uint16_t crc = crc_;
        u16(crc);
    }

private:
    Output& out_;
    uint16_t crc_ = 0;
};

int32_t semicircles(double degrees) {
    // A half circle is 2 to the power of 31 units, so 90 degrees gives 1073741824. 180 degrees
    // would be one more than an int32_t holds, hence the limits in the next line.
    const double s = std::round(degrees * (2147483648.0 / 180.0));
    return static_cast<int32_t>(s >= 2147483647.0 ? 2147483647.0 : s <= -2147483647.0 ? -2147483647.0 : s);
}

// The current record's time as FIT seconds; the invalid marker when it is
// none or lies outside what FIT can hold.
uint32_t fit_time_of_current(CurrentRecord& current) {
    // Fills the calendar fields from the date text; the check and the conversion below work on
    // those.
    parse_date_text(current, current.date_text);
    if (!calendar_fields_valid(current.month, current.day, current.year, current.hour, current.minute, current.second))
        return kInvalid32;
    const int64_t fit = unix_seconds_of_fields(current) - kFitEpochToUnix;
    // The upper bound leaves out kInvalid32 itself, so a real time cannot be taken for the marker.
    // Times before the FIT epoch come out negative and are dropped.
    return fit >= 0 && fit < kInvalid32 ? static_cast<uint32_t>(fit) : kInvalid32;
}

CoursePoint course_point_of_current(CurrentRecord& current) {
    CoursePoint p;
    p.latitude = current.latitude;
    p.longitude = current.longitude;
    p.time = fit_time_of_current(current);
    if (current.altitude_known) {
        // 100 metres give (100 + 500) * 5 = 3000. Heights that do not fit leave the altitude at
        // 0xFFFF, the mark for unknown.
        const double raw = std::round((current.altitude + 500.0) * 5.0);
        if (raw >= 0 && raw < 0xFFFF) p.altitude = static_cast<uint16_t>(raw);
    }
    return p;
}

// The points of the course, one at a time: route points or track points.
class CourseSource {
public:
    // Takes the first route that has points, or the track if there is none. The choice depends on
    // the stores alone, so two sources made from unchanged stores deliver the same points. Each
    // counts its own position, but a track in a temporary file is shared and must be rewound
    // between passes.
    explicit CourseSource(Session& session) : current(session.record), stores(session.stores) {
        for (const StoredRoute& route : stores.routes)
            if (route.point_count() > 0) {
                // Points into the store, so the routes must not change while the source is in use.
                stored_ = &route;
                route_ = route.number;
                break;
            }
        if (stored_) {
            count_ = stored_->point_count();
        } else {
            count_ = stores.track_count;
        }
    }
    bool is_route() const { return route_ >= 0; }
    int route() const { return route_; }
    long long count() const { return count_; }
    // The next point; for a route also its name (and the route's name with
    // the first point).
    CoursePoint next(std::string* route_name) {
        if (route_ >= 0) {
            while (slot_ <= stored_->slots() && stored_->point(slot_).empty()) ++slot_;
            // Empty slots have been passed over, with no end check of its own: next() may be
            // called at most count() times.
            const std::string& line = stored_->point(slot_);
            // The line in slot 1 also carries the route's name and needs its own kind of decoding.
            // If that slot is empty, no route name is given and summarize_course falls back to the
            // output's name.
            decode_record(current, stores, 0, slot_ == 1 ? DecodeKind::first_route_point : DecodeKind::route_point,
                          DecodeShift::none, &line);
            if (slot_ == 1 && route_name) *route_name = current.route_name;
            ++slot_;
            CoursePoint p = course_point_of_current(current);
            // The padding is cut off in the next line, so an ident of blanks counts as no name.
            p.name = current.ident;
            while (!p.name.empty() && p.name.back() == ' ') p.name.pop_back();
            return p;
        }
        decode_track_point(current, stores, ++track_index_, false);
        return course_point_of_current(current);
    }

private:
    CurrentRecord& current;
    Stores& stores;
    const StoredRoute* stored_ = nullptr;
    int route_ = -1;
    long slot_ = 1;
    long long track_index_ = 0;
    long long count_ = 0;
};

void write_record(FitWriter& w, const CoursePoint& p) {
    // The values follow the order of kRecordFields.
    w.u8(kRecordLocal);
    w.u32(p.time);
    // The cast keeps the bits of a negative value, so south and west are written in two's
    // complement.
    w.u32(static_cast<uint32_t>(semicircles(p.latitude)));
    w.u32(static_cast<uint32_t>(semicircles(p.longitude)));
    w.u16(p.altitude);
    w.u32(p.distance);
}

void write_event(FitWriter& w, uint32_t time, uint8_t type) {
    w.u8(kEventLocal);
    w.u32(time);
    w.u8(kFitEventTimer);
    w.u8(type);
    w.u8(0);
}

// The name of a course of a track: the output's base name.
std::string output_base_name() {
    std::string name = run.current_output_name;
    // The directory goes first, so a dot in it is not taken for an extension: "a.b/trip.fit"
    // becomes "trip". A name that begins with its only dot, such as ".fit", stays whole.
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

void read_fit(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    begin_point_input(current);
    FitReader reader(session);
    reader.course.begin("FIT");
    // Compared after reading to tell whether this file added anything; the stores may hold records
    // from before.
    const long long records_before = stores.records_read;
    auto decoder = std::make_unique<FitDecoder>(run.input_file);
    auto message = std::make_unique<FitMessage>();
    FitStatus status;
    while ((status = decoder->next(*message)) == FitStatus::message) take_message(current, stores, reader, *message);
    // Runs for a damaged file too, so the course points read up to the damage are not dropped.
    reader.course.finish();
    if (status == FitStatus::damaged) {
        report_damaged_input("FIT file '%s' is damaged: %s; the %ld messages before it were read\n",
                     run.input_path.c_str(), decoder->error().c_str(), decoder->messages_read());
    }
    // Said only when the file was read to its end; a damaged one has just been reported.
    if (status == FitStatus::end && stores.records_read == records_before)
        std::fprintf(stderr, "FIT file '%s' holds no positions (file type %d)\n", run.input_path.c_str(),
                     reader.file_type);
    if (!decoder->notice().empty())
        std::fprintf(stderr, "FIT file '%s': %s\n", run.input_path.c_str(), decoder->notice().c_str());
    if (!decoder->warning().empty()) {
        report_damaged_input("FIT file '%s' is damaged: %s\n", run.input_path.c_str(), decoder->warning().c_str());
    }
    end_point_input(current, stores);
}

namespace {

// What the lap and the header need before the points are written: the first
// and last time and position, the length, how many points are named.
struct CourseSummary {
    uint32_t first_time = kInvalid32, last_time = kInvalid32;
    double first_lat = 0, first_lon = 0, last_lat = 0, last_lon = 0;
    double metres = 0;
    long long named = 0;
    std::string course_name;
};

// The first of two passes over the points (route points are read from the
// store, a track streams through both passes).
CourseSummary summarize_course(Session& session, bool is_route, long long count) {
    Stores& stores = session.stores;
    CourseSummary c;
    // A source of its own, so the one in write_fit still stands at its first point for the second
    // pass.
    CourseSource pass(session);
    for (long long i = 0; i < count; ++i) {
        const CoursePoint p = pass.next(&c.course_name);
        if (i == 0) {
            c.first_lat = p.latitude;
            c.first_lon = p.longitude;
            c.first_time = p.time;
        } else {
            // great_circle_distance counts in nautical miles; the lap and the records need metres.
            c.metres += great_circle_distance(c.last_lat, c.last_lon, p.latitude, p.longitude) * kMetresPerNauticalMile;
        }
        c.last_lat = p.latitude;
        c.last_lon = p.longitude;
        // Undated points are passed over, so this ends as the last time known.
        if (p.time != kInvalid32) c.last_time = p.time;
        // The header's size rests on this count, so the condition must be the same as the one in
        // write_course_points.
        if (is_route && !p.name.empty()) ++c.named;
    }
    // The second pass reads the same temporary file and has to find it at its first point.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    if (c.course_name.empty()) c.course_name = output_base_name();
    // An undated first point takes the last known time, which makes the duration 0. If no point
    // has a time, both stay invalid.
    if (c.first_time == kInvalid32) c.first_time = c.last_time;
    return c;
}

// The 14-byte file header with the size of the data that follows and its CRC.
void write_fit_header(FitWriter& w, std::size_t data_size) {
    uint8_t header[14] = {14, 0x20, 0, 0, 0, 0, 0, 0, '.', 'F', 'I', 'T', 0, 0};
    const uint16_t profile = 2132;  // profile version 21.32
    header[2] = static_cast<uint8_t>(profile);
    header[3] = static_cast<uint8_t>(profile >> 8);
    // Lowest byte first: a size of 1000 is written as E8 03 00 00.
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(data_size >> (8 * i));
    // Covers the 12 bytes before it. The whole header then passes through the writer and so counts
    // in the file's CRC too.
    const uint16_t header_crc = fit_crc16(0, header, 12);
    header[12] = static_cast<uint8_t>(header_crc);
    header[13] = static_cast<uint8_t>(header_crc >> 8);
    w.bytes(header, sizeof header);
}

// The file id, the course, its one lap and the start event.
void write_course_head(FitWriter& w, const CourseSummary& c) {
    // The times are unsigned, so a last time before the first would wrap to a huge duration; that
    // case and unknown times give 0. A course of 90 seconds gives 90000.
    const uint32_t elapsed_ms = c.first_time != kInvalid32 && c.last_time != kInvalid32 && c.last_time >= c.first_time
                                    ? (c.last_time - c.first_time) * 1000u
                                    : 0;
    // A definition has to precede the data of its local type, and the values after it follow the
    // order of its table.
    w.define(kFileIdLocal, static_cast<uint16_t>(FitMessageKind::file_id), kFileIdFields);
    w.u8(kFileIdLocal);
    w.u8(kFitFileCourse);
    w.u16(kManufacturerDevelopment);
    w.u16(0);
    w.u32(1);
    w.u32(c.first_time);

    w.define(kCourseLocal, static_cast<uint16_t>(FitMessageKind::course), kCourseFields);
    w.u8(kCourseLocal);
    w.u8(0);  // sport: generic
    w.text(c.course_name, kNameBytes);

    w.define(kLapLocal, static_cast<uint16_t>(FitMessageKind::lap), kLapFields);
    w.u8(kLapLocal);
    w.u32(c.last_time);
    w.u32(c.first_time);
    w.u32(static_cast<uint32_t>(semicircles(c.first_lat)));
    w.u32(static_cast<uint32_t>(semicircles(c.first_lon)));
    w.u32(static_cast<uint32_t>(semicircles(c.last_lat)));
    w.u32(static_cast<uint32_t>(semicircles(c.last_lon)));
    // Fields 7 and 8 both get the whole duration.
    w.u32(elapsed_ms);
    w.u32(elapsed_ms);
    // In centimetres, like the distances of the records.
    w.u32(static_cast<uint32_t>(std::lround(c.metres * 100)));

    // Defined once here; the stop event that write_fit adds at the end relies on it.
    w.define(kEventLocal, static_cast<uint16_t>(FitMessageKind::event), kEventFields);
    write_event(w, c.first_time, kFitEventStart);
}

// The second pass: a record for every point with its distance along the
// course, then a course point for each named route point.
void write_course_points(FitWriter& w, CourseSource& source, long long count) {
    w.define(kRecordLocal, static_cast<uint16_t>(FitMessageKind::record), kRecordFields);
    // Kept back until the records are out, as the course points come after them in one block.
    std::vector<CoursePoint> named_points;
    double distance = 0;
    double previous_lat = 0, previous_lon = 0;
    for (long long i = 0; i < count; ++i) {
        CoursePoint p = source.next(nullptr);
        if (i > 0) distance += great_circle_distance(previous_lat, previous_lon, p.latitude, p.longitude) *
                               kMetresPerNauticalMile;
        previous_lat = p.latitude;
        previous_lon = p.longitude;
        // The sum is rounded, not the single legs, so rounding errors do not pile up: three legs
        // of 1.004 m give 301, while rounded legs would give 300.
        p.distance = static_cast<uint32_t>(std::lround(distance * 100));
        write_record(w, p);
        if (source.is_route() && !p.name.empty()) named_points.push_back(p);
    }
    // Without names the definition is left out as well, just as the size in write_fit reckons.
    if (named_points.empty()) return;
    w.define(kCoursePointLocal, static_cast<uint16_t>(FitMessageKind::course_point), kCoursePointFields);
    uint16_t index = 0;
    for (const CoursePoint& p : named_points) {
        w.u8(kCoursePointLocal);
        w.u16(index++);
        w.u32(p.time);
        w.u32(static_cast<uint32_t>(semicircles(p.latitude)));
        w.u32(static_cast<uint32_t>(semicircles(p.longitude)));
        w.u32(p.distance);
        w.u8(0);  // generic
        w.text(p.name, kNameBytes);
    }
}

}  // namespace

void write_fit(Session& session) {
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    // Before the first pass as well: an earlier reader may have left the file at another place.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
    CourseSource source(session);
    const long long count = source.count();
    // Only a notice: the file is still written, with its head and both events but no records.
    if (count == 0)
        std::fprintf(stderr, "FIT course '%s' holds no points: there is no route or track to follow\n",
                     run.current_output_name.c_str());
    if (source.is_route() && (stores.track_count > 0 || first_free_route_number(stores) > source.route() + 1))
        std::fprintf(stderr, "FIT course '%s' holds route %d only; the other routes and the track are not written\n",
                     run.current_output_name.c_str(), source.route());

    const CourseSummary course = summarize_course(session, source.is_route(), count);
    // Must equal the bytes written between the header and the final CRC, which are not counted
    // themselves. The fixed messages take 190, a point 19, the course point definition 27 and a
    // name 36, so 10 points with 2 names give 190 + 190 + 27 + 72 = 479. A message added below has
    // to be added here.
    const std::size_t data_size =
        definition_bytes(kFileIdFields) + data_bytes(kFileIdFields) + definition_bytes(kCourseFields) +
        data_bytes(kCourseFields) + definition_bytes(kLapFields) + data_bytes(kLapFields) +
        definition_bytes(kEventFields) + 2 * data_bytes(kEventFields) + definition_bytes(kRecordFields) +
        static_cast<std::size_t>(count) * data_bytes(kRecordFields) +
        (course.named > 0 ? definition_bytes(kCoursePointFields) : 0) +
        static_cast<std::size_t>(course.named) * data_bytes(kCoursePointFields);

    FitWriter w(out);
    write_fit_header(w, data_size);
    write_course_head(w, course);
    write_course_points(w, source, count);
    // Closes the timer that write_course_head started, after the last course point.
    write_event(w, course.last_time, kFitEventStopAll);
    w.write_crc();
    out.close();
    // Leaves the file at its first point for whoever reads the track next.
    if (stores.tracks_in_file()) rewind_track_temp_file(stores);
}

}  // namespace tesk
