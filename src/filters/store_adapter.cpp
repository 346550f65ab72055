/*
 * Turns stored record texts into FilterPoints and back, and runs the whole contents of a store
 * through a chain of sinks. Reading goes through traverse, which decodes one record at a time into
 * a single reused point and hands it to the sink. Decoding also keeps the record's text and values
 * in the point's origin. Writing compares the point with that origin: a point still of its old
 * kind has only the changed fields replaced in the old text, another is encoded afresh. Decoders
 * and patchers share two scratch field lists, so their calls must not overlap.
 */
#include "filters/store_adapter.h"

#include <array>
#include <cstdio>
#include <vector>

#include "base/io.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970 to the day that day_number counts from: added when a date is parsed, taken off
// when one is written.
constexpr int64_t kUnixDayOfGarminEpoch = kUnixToGarminOffset / kSecondsPerDay;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The bounds test comes before the characters are touched, and value is left alone on failure.
bool two_digits(std::string_view t, std::size_t at, int& value) {
    if (at + 2 > t.size() || !digit(t[at]) || !digit(t[at + 1])) return false;
    value = (t[at] - '0') * 10 + (t[at + 1] - '0');
    return true;
}

// The record text split at its first '!': the identity and the numbers, and
// the section of extras that ends it (kept as it is by every patch).
struct RecordParts {
    // Views into the text given to the constructor, which must outlive this object and everything
    // split from it.
    std::string_view identity, numbers, extras;
    explicit RecordParts(std::string_view text) {
        // The extras are cut off before the search for '!', so they never end up among the number
        // fields.
        extras = extras_section(text);
        text = record_without_extras(text);
        const std::size_t bang = text.find('!');
        identity = text.substr(0, bang);
        numbers = bang == std::string_view::npos ? std::string_view() : text.substr(bang + 1);
    }
    // A '!' puts the start of numbers one byte past the end of identity, even when nothing follows
    // it. A text without '!' leaves numbers a default view that points nowhere.
    bool valid() const { return identity.data() + identity.size() < numbers.data(); }
};

// The fields of a text separated by ';' (an empty text has one empty field).
void split_fields(std::string_view text, std::vector<std::string_view>& fields) {
    // A closing ';' yields a final empty field: "1;2;" becomes "1", "2" and "". The patchers need
    // it, because join_fields then gives back the same text, closing ';' included.
    fields.clear();
    for (;;) {
        const std::size_t semicolon = text.find(';');
        fields.push_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos) return;
        text.remove_prefix(semicolon + 1);
    }
}

void join_fields(const std::vector<std::string_view>& fields, std::string& out) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ';';
        out.append(fields[i]);
    }
}

// A true result also means that fields 0 and 1 exist, which the patchers rely on when they
// overwrite them without a check of their own.
bool position_fields(const std::vector<std::string_view>& numbers, FilterPoint& p) {
    if (numbers.size() < 2) return false;
    p.latitude = leading_double(numbers[0]);
    p.longitude = leading_double(numbers[1]);
    return true;
}

// Must run after the other values of the point are decoded, since the patchers compare against
// this snapshot. The text is copied, because the source may be a buffer that is refilled for the
// next record.
void remember_origin(FilterPoint& p, PointKind kind, std::string_view text, bool first_of_route) {
    PointOrigin& o = p.origin;
    o.kind = kind;
    o.first_of_route = first_of_route;
    o.text.assign(text);
    o.latitude = p.latitude;
    o.longitude = p.longitude;
    o.has_time = p.has_time;
    o.time = p.time;
    o.has_altitude = p.has_altitude;
    o.altitude = p.altitude;
}

// The altitude field, "@metres", if it is one.
void altitude_field(std::string_view field, FilterPoint& p) {
    // Without an '@' both members are reset, so the altitude of the previous record does not
    // linger in a reused point.
    p.has_altitude = !field.empty() && field[0] == '@';
    p.altitude = p.has_altitude ? leading_double(field.substr(1)) : 0;
}

// Scratch lists holding views into the text split last. Each user splits anew before reading them,
// and they keep their capacity from record to record.
std::vector<std::string_view> identity_fields, number_fields;

// Waypoints and route points: "type;format;ident;comment[;route name];date!lat;lon;...[@alt;]".
bool decode_listed_point(std::string_view text, PointKind kind, bool first_of_route, FilterPoint& p) {
    const RecordParts parts(text);
    if (!parts.valid()) return false;
    split_fields(parts.identity, identity_fields);
    split_fields(parts.numbers, number_fields);
    if (!position_fields(number_fields, p)) return false;
    p.kind = kind;
    const std::size_t n = identity_fields.size();
    p.name.assign(n > 2 ? identity_fields[2] : std::string_view());
    trim_blanks(p.name);
    // The name sits just before the date. "W;0;HOME;NOTE;Loop;date" has n = 6, so field 4, "Loop",
    // is taken. With five fields that place holds the comment, hence the test for six.
    p.route_name.assign(first_of_route && n >= 6 ? identity_fields[n - 2] : std::string_view());
    // The date is the last field of "type;format;ident;comment[;route name];date".
    // A record without a time of its own holds a stand-in date: no time.
    p.has_time = n >= 5 && !record_has_no_time(text) && parse_record_time(identity_fields[n - 1], p.time);
    // The altitude, when known, is the last field of the record.
    std::string_view last;
    // The search runs backwards because a closing ';' leaves an empty last field: "...;@120;" ends
    // in "@120" and "". If no field has text, last stays empty and the altitude is reset.
    for (auto it = number_fields.rbegin(); it != number_fields.rend(); ++it)
        if (!it->empty()) {
            last = *it;
            break;
        }
    altitude_field(last, p);
    // The text of a listed point says nothing about line starts; for routes, traverse sets
    // line_start afterwards.
    p.line_start = p.segment_start = false;
    remember_origin(p, kind, text, first_of_route);
    return true;
}

void append_position(std::string& out, double value) { append_fixed(out, value, 6); }

// The same kind as the record came from: the record's own text with the
// changed fields written anew.
void patch_track(const FilterPoint& p, std::string& out) {
    // The parts are views into the origin's text, so out must be a different string.
    const PointOrigin& o = p.origin;
    const RecordParts parts(o.text);
    split_fields(parts.numbers, number_fields);
    // number_fields holds only views, so these strings own the new texts and must live until
    // join_fields has run.
    std::string lat, lon, date, altitude;
    // Exact comparison is enough, as an untouched value is still the very double that was decoded.
    // If either coordinate changed, both are rewritten.
    if (p.latitude != o.latitude || p.longitude != o.longitude) {
        append_position(lat, p.latitude);
        append_position(lon, p.longitude);
        number_fields[0] = lat;
        number_fields[1] = lon;
    }
    // Fields 2 to 4 are the line attributes, 5 the date, 6 the altitude. A
    // short record gets the missing fields before its final empty one.
    auto reach = [](std::size_t count) {
        // "1;2;" splits into three fields with an empty end. reach(6) fills in before that end up
        // to seven fields, and a date in field 5 then gives "1;2;;;;DATE;". Two fields alone do
        // not count as ending empty, as the second is the longitude.
        const bool ends_empty = number_fields.size() > 2 && number_fields.back().empty();
        while (number_fields.size() < count + (ends_empty ? 1 : 0))
            number_fields.insert(ends_empty ? number_fields.end() - 1 : number_fields.end(), std::string_view());
    };
    if (p.has_time && (!o.has_time || p.time != o.time)) {
        date = record_time_text(p.time);
        reach(6);
        number_fields[5] = date;
    }
    if (p.has_altitude != o.has_altitude || p.altitude != o.altitude) {
        reach(6);
        // After reach(6) there are at least six fields, so inserting at position 6 is valid even
        // when that is the end. A field there that is no altitude moves one place on instead of
        // being overwritten.
        const bool had = number_fields.size() > 6 && !number_fields[6].empty() && number_fields[6][0] == '@';
        if (p.has_altitude) {
            altitude.assign(1, '@');
            append_altitude(altitude, p.altitude);
            if (had)
                number_fields[6] = altitude;
            else
                number_fields.insert(number_fields.begin() + 6, altitude);
        } else if (had) {
            number_fields.erase(number_fields.begin() + 6);
        }
    }
    out.clear();
    out.append(parts.identity);
    // The letter follows the flags and not the origin, so a point that a filter made the start of
    // a segment turns from 'T' to 'N', and the reverse. Other first letters stay.
    if (!out.empty() && (out[0] == 'N' || out[0] == 'T')) out[0] = p.segment_start || p.line_start ? 'N' : 'T';
    out += '!';
    join_fields(number_fields, out);
    out.append(parts.extras);
}

void patch_listed_point(const FilterPoint& p, bool first_of_route, std::string& out) {
    const PointOrigin& o = p.origin;
    const RecordParts parts(o.text);
    split_fields(parts.identity, identity_fields);
    split_fields(parts.numbers, number_fields);
    std::string lat, lon, date;
    if (p.latitude != o.latitude || p.longitude != o.longitude) {
        append_position(lat, p.latitude);
        append_position(lon, p.longitude);
        number_fields[0] = lat;
        number_fields[1] = lon;
    }
    // With fewer than five fields the last one is not a date and would be overwritten, so the new
    // time is then not written.
    if (p.has_time && (!o.has_time || p.time != o.time) && identity_fields.size() >= 5) {
        date = record_time_text(p.time);
        identity_fields.back() = date;
    }
    // The route name travels with the first point of its route.
    if (o.first_of_route && identity_fields.size() >= 6) identity_fields.erase(identity_fields.end() - 2);
    // The old name was dropped according to the origin and the new one goes in according to the
    // present order. When a route is reversed, its former first point loses the field and the new
    // first point gains it. Inserting before the last field keeps the date at the end.
    if (p.kind == PointKind::route && first_of_route)
        identity_fields.insert(identity_fields.end() - 1, std::string_view(p.route_name));
    out.clear();
    join_fields(identity_fields, out);
    out += '!';
    join_fields(number_fields, out);
    out.append(parts.extras);
}

// Another kind than the record came from: the record is decoded into the
// current record, given the point's values and encoded in the new layout.
void convert_point(CurrentRecord& current, Stores& stores, const FilterPoint& p, bool first_of_route,
                   std::string& out) {
    CurrentRecord& r = current;
    const PointOrigin& o = p.origin;
    reset_record_details(current);
    std::string comment;
    // A point without origin text goes to the last branch. There the empty text splits into a
    // single empty field, so it supplies neither format number nor comment.
    if (o.kind == PointKind::waypoint && !o.text.empty()) {
        decode_record(current, stores, 0, DecodeKind::waypoint, DecodeShift::none, &o.text);
        comment = r.comment;
    } else if (o.kind == PointKind::route && !o.text.empty()) {
        // The first point of a route has the route name as an additional field, so the decoder has
        // to be told which layout it is given.
        decode_record(current, stores, 0, o.first_of_route ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &o.text);
        comment = r.comment;
    } else {
        // A track point keeps its ident and comment in its record name only.
        const RecordParts parts(o.text);
        split_fields(parts.identity, identity_fields);
        if (identity_fields.size() > 1) r.format_number = static_cast<int16_t>(leading_long(identity_fields[1]));
        if (identity_fields.size() > 3) comment.assign(identity_fields[3]);
        std::string text(o.text);
        take_extras(text, r.extras);
    }
    trim_blanks(comment);
    // A point read from a track has no name unless a filter gave it one, since decode_track_text
    // clears it.
    r.ident = p.name;
    r.comment = comment;
    r.latitude = p.latitude;
    r.longitude = p.longitude;
    set_hemispheres(current);
    r.date_text = p.has_time ? record_time_text(p.time) : std::string(kDefaultRecordDate);
    if (p.has_altitude)
        set_altitude(current, p.altitude);
    else
        clear_altitude(current);
    r.spw_flag = r.ident.compare(0, 3, "SPW") == 0 ? 1 : 0;
    // Only the letter in the record name tells a segment start from a later point; record_type is
    // 'T' for both. Route points use 'W' like waypoints.
    const char letter = p.kind == PointKind::track ? (p.segment_start || p.line_start ? 'N' : 'T') : 'W';
    r.record_type = p.kind == PointKind::track ? 'T' : 'W';
    // Builds the same order that the decoders split: type, format, ident, comment, for example
    // "N;0;HOME;NOTE".
    r.record_name.assign(1, letter).append(";").append(std::to_string(r.format_number)).append(";");
    r.record_name.append(r.ident).append(";").append(r.comment);
    switch (p.kind) {
        case PointKind::waypoint: out = encode_waypoint(current); break;
        case PointKind::route:
            // Only the first point has the route name in its record name, while the route_name
            // member is set for every route point.
            if (first_of_route) r.record_name.append(";").append(p.route_name);
            r.route_name = p.route_name;
            out = encode_route_point(current);
            break;
        case PointKind::track:
            // A '!' in a track point's name would end it early.
            for (char& c : r.record_name)
                if (c == '!') c = ':';
            out = encode_track_point(current);
            break;
    }
}

}  // namespace

// Works by fixed columns: in "Sat Jun 14 09:02:10 2003" the month starts at 4, the day at 8, the
// hour at 11 and the year at 20. The weekday is not looked at, and time is unchanged when the
// result is false.
bool parse_record_time(std::string_view t, int64_t& time) {
    // "Www Mmm DD hh:mm:ss YYYY"; the day may have a leading blank.
    if (t.size() < 24 || t[3] != ' ' || t[7] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ') return false;
    const int month = month_number(t.substr(4, 3));
    int day = 0, hour = 0, minute = 0, second = 0;
    if (t[8] == ' ') {
        if (!digit(t[9])) return false;
        day = t[9] - '0';
    } else if (!two_digits(t, 8, day)) {
        return false;
    }
    // Second 60 is let through for leap seconds and runs over into the next minute: 23:59:60 adds
    // up to 86400, which is 00:00:00 of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || !two_digits(t, 11, hour) || !two_digits(t, 14, minute) ||
        !two_digits(t, 17, second) || hour > 23 || minute > 59 || second > 60)
        return false;
    int year = 0;
    std::size_t i = 20;
    for (; i < t.size() && digit(t[i]) && i < 25; ++i) year = year * 10 + (t[i] - '0');
    // The loop takes at most five digits and this test demands at least four: "2003" stops at 24
    // and passes, a three-digit year stops at 23 and fails.
    if (i < 24) return false;
    const int64_t days = static_cast<int64_t>(day_number(month, day, year)) + kUnixDayOfGarminEpoch;
    time = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return true;
}

std::string record_time_text(int64_t time) {
    int64_t days = time / kSecondsPerDay, rest = time % kSecondsPerDay;
    // Division rounds toward zero, so times before 1970 leave a negative rest. For -1 the day is 0
    // and the rest -1; the correction makes them day -1 and 86399, which is 23:59:59 of 31
    // December 1969.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const CalendarDate date = date_from_day_number(static_cast<int32_t>(days - kUnixDayOfGarminEpoch));
    // A rest of 32530 gives hour 9, minute 542 % 60 = 2 and second 10.
    return date_text_of(date.day, date.month, date.year, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                        static_cast<int>(rest % 60));
}

bool decode_track_text(std::string_view text, FilterPoint& p) {
    const RecordParts parts(text);
    if (!parts.valid()) return false;
    split_fields(parts.numbers, number_fields);
    if (!position_fields(number_fields, p)) return false;
    p.kind = PointKind::track;
    // Track records give no name or route, so whatever an earlier record left in the reused point
    // is cleared here.
    p.name.clear();
    p.route_name.clear();
    p.route_number = -1;
    p.has_time = number_fields.size() > 5 && !record_has_no_time(text) && parse_record_time(number_fields[5], p.time);
    altitude_field(number_fields.size() > 6 ? number_fields[6] : std::string_view(), p);
    // One letter has to serve for both flags, so every 'N' is read as the start of a line as well
    // as of a segment.
    p.line_start = p.segment_start = !text.empty() && text[0] == 'N';
    remember_origin(p, PointKind::track, text, false);
    return true;
}

bool decode_waypoint_text(std::string_view text, FilterPoint& p) {
    // Waypoints are read after the routes into the same point, which would otherwise still hold
    // the last route's number.
    p.route_number = -1;
    return decode_listed_point(text, PointKind::waypoint, false, p);
}

bool decode_route_text(std::string_view text, bool first_of_route, FilterPoint& p) {
    // The route number is not part of the text; traverse fills it in from the route that holds the
    // record.
    return decode_listed_point(text, PointKind::route, first_of_route, p);
}

void encode_point(CurrentRecord& current, Stores& stores, const FilterPoint& p, bool first_of_route, std::string& out) {
    const PointOrigin& o = p.origin;
    // Patching needs both an old text and the same kind. A waypoint turned into a route point is
    // converted even though the two texts look alike. Only conversion overwrites current.
    const bool same_layout = !o.text.empty() && o.kind == p.kind;
    if (same_layout && p.kind == PointKind::track)
        patch_track(p, out);
    else if (same_layout)
        patch_listed_point(p, first_of_route, out);
    else
        convert_point(current, stores, p, first_of_route, out);
}

void StoreSink::put(FilterPoint& p) {
    switch (p.kind) {
        case PointKind::waypoint:
            encode_point(current, stores, p, false, text_);
            // text_ is moved from here and used again for the next point. That works because each
            // encoder clears or assigns its output before adding to it.
            append_waypoint_record(stores, std::move(text_));
            break;
        case PointKind::route: {
            if (p.line_start || route_ < 0) {
                int number = p.route_number;
                // A route keeps its number if it is still free. If routes 1 and 3 existed and a
                // filter splits route 1, the second part finds 1 taken and gets 2; 3 stays
                // reserved although its route has not arrived yet.
                if (number < 0 || taken_.count(number) > 0) {
                    // A route a filter made takes the first number no route had.
                    number = 1;
                    while (taken_.count(number) > 0 || original_route_numbers_.count(number) > 0) ++number;
                }
                route_ = number;
                taken_.insert(number);
                index_ = 0;
            }
            // Counts only points that arrive, so slots are numbered from 1 without gaps, and
            // whichever point comes first carries the route name, even if the original first one
            // was filtered out.
            ++index_;
            encode_point(current, stores, p, index_ == 1, text_);
            store_route_record(stores, route_, index_, std::move(text_));
            break;
        }
        case PointKind::track:
            // A filter may have removed the point that opened the first track. Setting the flag
            // makes the encoder write 'N' for the one that now leads.
            if (first_track_point_) p.line_start = true;
            first_track_point_ = false;
            encode_point(current, stores, p, false, text_);
            if (stores.tracks_in_file())
                write_track_temp_record(stores, text_);
            else
                append_track_record(stores, std::move(text_));
            break;
    }
}

namespace {

template <class Routes>
void traverse(PointSink& sink, const std::vector<std::string>& waypoints, const Routes& routes,
              const std::vector<std::string>& tracks, std::FILE* track_file, long long track_count) {
    // One point serves the whole traversal and a sink may move from it, so everything a sink reads
    // must be set again for each record.
    FilterPoint p;
    for (const StoredRoute& route : routes) {
        bool first = true;
        std::string name;
        for (long i = 1; i <= route.slots(); ++i) {
            const std::string& text = route.point(i);
            if (text.empty() || !decode_route_text(text, i == 1, p)) continue;
            // Only slot 1 can hold the name. If it is empty or cannot be decoded, the route's
            // points go out with an empty name, and the first one that does decode gets
            // line_start.
            if (i == 1) name = p.route_name;
            p.route_name = name;
            p.route_number = route.number;
            p.line_start = first;
            first = false;
            sink.put(p);
        }
    }
    bool first_track = true;
    auto track_point = [&](std::string_view text) {
        // A record that cannot be decoded is passed over before first_track is cleared, so the
        // first usable point still opens the line.
        if (!decode_track_text(text, p)) return;
        if (first_track) p.line_start = p.segment_start = true;
        first_track = false;
        sink.put(p);
    };
    if (track_file) {
        TrackTempReader reader;
        TrackTempRecord record;
        std::string text;
        // Stops at the stored count or at the first failed read, whichever comes first. Each
        // record is turned back into text so that both kinds of storage share one decoder.
        for (long long i = 0; i < track_count && reader.next(track_file, record); ++i) {
            text.clear();
            record.append_text(text);
            track_point(text);
        }
    } else {
        for (const std::string& text : tracks) track_point(text);
    }
    for (const std::string& text : waypoints)
        if (decode_waypoint_text(text, p)) sink.put(p);
    sink.finish();
}

}  // namespace

void read_store(Stores& stores, PointSink& sink) {
    std::FILE* file = nullptr;
    if (stores.tracks_in_file() && rewind_track_temp_file(stores)) file = stores.track_temp_file;
    traverse(sink, stores.waypoints, stores.routes, stores.tracks, file, stores.track_count);
    // Leaves the file positioned at its start again after the traversal.
    if (file) std::rewind(file);
}

void rebuild_store(Stores& stores, PointSink& first, StoreSink& end) {
    // The contents move into locals because end fills the same stores while traverse is still
    // reading. The explicit clear matters, as a moved-from vector need not be empty.
    const std::vector<std::string> waypoints = std::move(stores.waypoints);
    stores.waypoints.clear();
    const std::vector<StoredRoute> routes = stores.routes.take();
    // Has to be done before the traversal, as the sink consults these numbers when it picks one
    // for a new route. Routes without points reserve nothing.
    for (const StoredRoute& route : routes)
        if (route.point_count() > 0) end.original_route_numbers_.insert(route.number);
    stores.route_point_total = 0;
    const std::vector<std::string> tracks = std::move(stores.tracks);
    stores.tracks.clear();
    // Saved before the reset, since it bounds the reading of the old file while the new count
    // starts from zero.
    const long long track_count = stores.track_count;
    stores.track_count = 0;
    std::FILE* old_file = nullptr;
    if (stores.tracks_in_file()) {
        if (rewind_track_temp_file(stores)) old_file = stores.track_temp_file;
        // Detaching the old file lets the store open a new one while the old is still being read.
        // From here on this function owns the old file and closes it after the traversal. If the
        // new file cannot be opened, a message is printed and the traversal still runs.
        stores.track_temp_file = nullptr;
        stores.temp_file_leading_points = 0;
        stores.temp_file_segments.clear();
        if (!open_track_temp_file(stores)) std::fputs("Cannot open trk temp file for writing\n", stderr);
    }
    traverse(first, waypoints, routes, tracks, old_file, old_file ? track_count : 0);
    if (old_file) std::fclose(old_file);
}

}  // namespace tesk
