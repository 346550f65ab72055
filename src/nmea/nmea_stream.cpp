/*
 * Turns the lines of one NMEA log or live receiver into stored track points, waypoints and routes.
 * Each line is framed, then decoded; WPL and RTE sentences are handled here, and other decoded
 * sentences go to the epoch merger, which calls back with finished fixes to be pushed into the
 * stores. Waypoints are stored as they arrive, but routes are only collected until the end of the
 * stream, because their points are looked up in the waypoint table. The waypoint and route code
 * and the fix callback all work through one shared current record, so its fields hold only until
 * the next push.
 */
#include "nmea/nmea_stream.h"

#include <cstdio>

#include "base/text_helpers.h"
#include "geo/date_text.h"
#include "nmea/nmea_sentences.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

namespace {

constexpr std::size_t kIdentLength = 15;  // what a stored record's ident keeps

// The cut comes before the trimming, so a blank that ends up last after the cut goes too.
std::string stored_ident(std::string_view name) {
    std::string ident(name.substr(0, kIdentLength));
    make_semicolon_safe(ident);
    trim_blanks(ident);
    return ident;
}

// Waypoints and route points both pass through here, so a point gets the same ident in a route as
// in the waypoint store.
void set_waypoint_record(CurrentRecord& current, std::string_view name, double latitude, double longitude,
                         const std::string& file_time) {
    CurrentRecord& r = current;
    reset_record_details(current);
    r.record_type = 'W';
    r.ident = stored_ident(name);
    r.comment.clear();
    r.record_name.assign("W;0;").append(r.ident).append(";");
    r.date_text = file_time;
    parse_date_text(current, r.date_text);
    r.latitude = latitude;
    r.longitude = longitude;
    set_hemispheres(current);
    clear_altitude(current);
}

// A count of zero adds nothing, not even a comma, so the text stays empty when all counts are
// zero. Counts of 2 and 1 give "2 damaged lines, 1 sentence without a checksum".
void append_count(std::string& out, long count, const char* one, const char* many) {
    if (count == 0) return;
    if (!out.empty()) out += ", ";
    append_int(out, count);
    out += ' ';
    out += count == 1 ? one : many;
}

}  // namespace

// The merger keeps the address of this object as its callback context, so the stream must stay
// where it was constructed.
NmeaStream::NmeaStream(CurrentRecord& record, Stores& run_stores, std::string file_time, int32_t stand_in_day,
                       std::size_t max_undated, FixHook hook, void* context)
    : current(record),
      stores(run_stores),
      merger_(on_fix, this, stand_in_day, max_undated),
      hook_(hook),
      context_(context),
      file_time_(std::move(file_time)) {
    // Who watches the fixes hears of the epochs without one as well.
    if (hook_) merger_.set_no_fix_sink(on_no_fix);
}

void NmeaStream::take_waypoint(const SentenceData& s) {
    const std::string name(s.waypoint_name);
    // The table is keyed by the full name, not the shortened ident, so long names with the same
    // first 15 characters stay apart.
    auto [at, added] = waypoints_.try_emplace(name, WaypointPosition{s.latitude, s.longitude});
    // Receivers repeat their waypoints every few seconds: one copy is enough.
    if (!added && at->second.latitude == s.latitude && at->second.longitude == s.longitude) return;
    // A known name with a new position is pushed again, and routes stored later use the newest
    // position.
    at->second = WaypointPosition{s.latitude, s.longitude};
    set_waypoint_record(current, name, s.latitude, s.longitude, file_time_);
    stores.in_route = false;
    stores.route_point_index = 0;
    ++stores.records_read;
    push_waypoint(current, stores);
}

// Sentence 1 drops whatever was half built and starts afresh; each later one must carry the
// expected number and the same total. If 3 of 3 follows 1 of 3, the expected number is 2, so the
// route is closed and the line counts as damaged.
void NmeaStream::take_route_sentence(const SentenceData& s) {
    if (s.route_sentence == 1) {
        building_ = LogRoute{};
        building_.id = std::string(s.route_id);
        building_.sentences = s.route_sentences;
        route_open_ = true;
    } else if (!route_open_ || s.route_sentence != building_.next ||
               s.route_sentences != building_.sentences) {
        // A piece of a route whose start was lost: the route is not taken.
        route_open_ = false;
        ++skipped_.damaged;
        return;
    }
    for (int i = 0; i < s.route_name_count; ++i) building_.names.emplace_back(s.route_names[i]);
    building_.next = s.route_sentence + 1;
    if (s.route_sentence < s.route_sentences) return;
    route_open_ = false;
    // Receivers send the active route again and again.
    for (const LogRoute& known : routes_)
        if (known.id == building_.id && known.names == building_.names) return;
    // The move leaves building_ without usable content; that does no harm, since the route is
    // closed and the next sentence 1 replaces it.
    routes_.push_back(std::move(building_));
}

// Routes are stored at the end of the file: an RTE may come before the WPL
// sentences of its points.
void NmeaStream::store_routes() {
    int next_free = first_free_route_number(stores);
    for (const LogRoute& route : routes_) {
        // A route called by a number that is free keeps it (and has no
        // name); any other takes the next free number and its id as name.
        const bool numbered = !route.id.empty() && route.id.size() <= 2 && is_integer_text(route.id) &&
                              route.id.find_first_of("+-") == std::string::npos &&
                              stores.routes.point(static_cast<int>(leading_long(route.id)), 1).empty();
        // With next_free at 1, route "5" keeps 5 and moves next_free to 6, so a following route
        // "HOME" gets 6.
        const int number = numbered ? static_cast<int>(leading_long(route.id)) : next_free;
        bool started = false;
        for (const std::string& name : route.names) {
            const auto found = waypoints_.find(name);
            if (found == waypoints_.end()) {
                ++skipped_.unknown_route_points;
                continue;
            }
            // The number is claimed at the first point that is found, so a route with no known
            // waypoints uses up none.
            if (!started) {
                stores.route_number = number;
                stores.route_point_index = 0;
                started = true;
            }
            set_waypoint_record(current, name, found->second.latitude, found->second.longitude, file_time_);
            // Set after set_waypoint_record, which resets the record's details for every point.
            current.route_name = numbered ? std::string() : route.id;
            make_semicolon_safe(current.route_name);
            stores.in_route = true;
            ++stores.records_read;
            push_route(current, stores);
        }
        if (started && !numbered) ++next_free;
        if (started && numbered && number >= next_free) next_free = number + 1;
    }
    stores.in_route = false;
    stores.route_point_index = 0;
}

void NmeaStream::take_line(std::string_view line) {
    SentenceFrame frame;
    switch (frame_sentence(line, frame)) {
        case LineKind::quiet:
        case LineKind::proprietary: return;
        case LineKind::damaged: ++skipped_.damaged; return;
        case LineKind::bad_checksum: ++skipped_.bad_checksum; return;
        case LineKind::unchecked:
            if (require_checksum_) {
                ++skipped_.unchecked;
                return;
            }
            break;
        case LineKind::sentence:
            // A stream that could not be looked through first (a live
            // receiver): from its first checksum on, sentences without one
            // are not taken.
            if (!checksums_known_) require_checksum_ = true;
            break;
    }
    // Counts framed sentences that pass the checksum rule, including types that are not read and
    // those whose fields prove damaged.
    ++sentences_;
    SentenceData data;
    switch (decode_sentence(frame, data)) {
        case DecodeResult::not_read: return;
        case DecodeResult::damaged: ++skipped_.damaged; return;
        case DecodeResult::decoded: break;
    }
    if (frame.type == "WPL")
        take_waypoint(data);
    else if (frame.type == "RTE")
        take_route_sentence(data);
    else
        merger_.add(data);
}

void NmeaStream::report(const std::string& source) const {
    const SkipCounts& skipped = skipped_;
    std::string parts;
    append_count(parts, skipped.bad_checksum, "sentence with a wrong checksum", "sentences with a wrong checksum");
    append_count(parts, skipped.damaged, "damaged line", "damaged lines");
    append_count(parts, skipped.unchecked, "sentence without a checksum", "sentences without a checksum");
    append_count(parts, skipped.unknown_route_points, "route point without its WPL",
                 "route points without their WPL");
    if (!parts.empty()) std::fprintf(stderr, "%s: skipped %s\n", source.c_str(), parts.c_str());
}

// Registered only when there is a hook, so it is called without a null test, unlike in on_fix.
void NmeaStream::on_no_fix(const NmeaFix& epoch, void* context) {
    NmeaStream& stream = *static_cast<NmeaStream*>(context);
    stream.hook_(epoch, stream.context_);
}

void NmeaStream::on_fix(const NmeaFix& fix, void* context) {
    NmeaStream& stream = *static_cast<NmeaStream*>(context);
    push_fix(stream.current, stream.stores, fix, stream.feed_);
    if (stream.hook_) stream.hook_(fix, stream.context_);
}

// Must come before the first take_line to cover the whole stream. With false, sentences without a
// checksum are taken even after one that has it.
void NmeaStream::set_checksums(bool present) {
    checksums_known_ = true;
    require_checksum_ = present;
}

// The open epoch must be dropped before the merger finishes, or it would become a point. Routes
// come last, when every waypoint is known.
void NmeaStream::finish(bool drop_open_epoch) {
    if (drop_open_epoch) merger_.drop_open_epoch();
    merger_.finish();
    store_routes();
}

}  // namespace tesk
