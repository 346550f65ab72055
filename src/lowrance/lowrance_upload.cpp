/*
 * Sends stored waypoints, routes, tracks and icons to an opened receiver as records built byte by
 * byte. Each step decodes one stored item at a time into the shared current record and builds its
 * bytes from there, so a decode replaces what the previous one left. Waypoints go before routes,
 * because a route point is sent as a waypoint slot number and needs the count of waypoints sent
 * and the same start slot. Tracks become truncated positions, then 16-bit deltas, and leave either
 * as writes into the unit's memory or as an origin with delta blocks. Capacities and the trail
 * pointer are read from lowr_state.
 */
#include "lowrance/lowrance_upload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/output.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_coords.h"
#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_ident.h"
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"
#include "serial/keyboard.h"
#include "text/decode.h"
#include "store/record.h"
#include "store/route_parts.h"
#include "store/same_point.h"
#include "store/stores.h"
#include "store/upload_idents.h"
#include "store/symbols.h"

namespace tesk {

namespace {

// Width of the name field in waypoint and route records. It is also the length handed to the ident
// and route splitting helpers, so that names made distinct there still differ after the cut to
// this width.
constexpr std::size_t kNameBytes = 13;
// The head of a trail buffer is four 32-bit values: origin northing, origin easting, the address
// of the first delta and the address just past the last one.
constexpr int kTrailHeadBytes = 16;
// One delta slot is two 16-bit halves, northing then easting.
constexpr int kDeltaBytes = 4;
constexpr int kMaxDelta = 32767;
// The origin-and-deltas method announces the delta count in 16 bits.
constexpr std::size_t kMaxAnnouncedDeltas = 65535;

// The operator's keys between records: X prints exit_text and ends the run,
// Y prints abort_text and the caller stops its step (true).
bool operator_stops(const char* exit_text, const char* abort_text) {
    const OperatorKey key = poll_operator_key();
    if (key == OperatorKey::exit) {
        std::fputs(exit_text, stderr);
        terminate(0);
    }
    // A poll that gives neither exit nor abort lets the caller carry on with its next record.
    if (key != OperatorKey::abort) return false;
    std::fputs(abort_text, stderr);
    return true;
}

// Writes exactly kNameBytes bytes: a shorter name is padded with zeros, a longer one is cut. A
// name of 13 characters fills the field and has no zero after it.
void put_name(std::vector<uint8_t>& out, std::string_view name) {
    for (std::size_t i = 0; i < kNameBytes; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

// The byte order and the order of the halves must agree with be_slot, since the trail checksum
// adds up these same four bytes as one number.
void put_be_delta(std::vector<uint8_t>& out, const LowrDelta& d) {
    append_be16(out, static_cast<uint16_t>(d.northing));
    append_be16(out, static_cast<uint16_t>(d.easting));
}

// Both halves pass through uint16_t first, so that a negative easting does not spread its sign
// bits over the northing. Northing 1 with easting -1 gives 0x0001FFFF.
uint32_t be_slot(const LowrDelta& d) {
    return static_cast<uint32_t>(static_cast<uint16_t>(d.northing)) << 16 | static_cast<uint16_t>(d.easting);
}

// A receiver icon number from the unit's range.
uint8_t reduced_icon(int number) {
    const int symbols = lowr_state.id.icon_symbol_count;
    // With a known symbol count the number is brought into 0 to count - 1; the remainder of a
    // negative number is negative in C++, hence the addition. With 10 symbols, 25 becomes 5 and -3
    // becomes 7. Without a count the number is only cut to a byte.
    if (symbols > 0) {
        number %= symbols;
        if (number < 0) number += symbols;
    }
    return static_cast<uint8_t>(number);
}

// The current record as a waypoint record for a 0-based slot. Times before
// the receivers' epoch (1992-01-01) are sent as the epoch itself rather than
// wrapping round to a date in 2128.
std::vector<uint8_t> waypoint_record(long slot, uint8_t status, uint8_t icon) {
    // Field order: slot, status, icon, latitude, longitude, name, time, with the numbers
    // little-endian; 29 bytes in all. Everything but slot, status and icon is taken from the
    // current record, so the caller must have decoded the wanted waypoint, and set its ident,
    // beforehand.
    std::vector<uint8_t> d;
    append_le16(d, static_cast<uint16_t>(slot));
    d.push_back(status);
    d.push_back(icon);
    append_le32(d, static_cast<uint32_t>(LatToLowr(current.latitude)));
    append_le32(d, static_cast<uint32_t>(LonToLowr(current.longitude)));
    std::string name = current.ident.substr(0, kNameBytes);
    trim_blanks(name);
    put_name(d, name);
    // The date fields parsed here are what fields_to_garmin_seconds converts in the next
    // statement, so the two calls must stay together and in this order.
    parse_date_text(current.date_text);
    const int64_t seconds = static_cast<int64_t>(fields_to_garmin_seconds()) - kLowranceToGarminOffset;
    append_le32(d, static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX)));
    return d;
}

// Sends a record with status 0 for each slot from the first one after the uploaded waypoints up to
// the unit's capacity. With 1000 slots, start slot 1 and 10 waypoints sent, that is slots 11 to
// 1000, 990 records. Slots before start_slot are left alone.
void clear_inactive_slots(long start_slot, long count) {
    const long cap = lowr_state.id.waypoint_count;
    const long remaining = cap - start_slot - count + 1;
    std::fputs("\nSending Inactives\n", stderr);
    std::fprintf(stderr, "IA%04d of %04ld\r", 0, remaining);
    // A cleared slot keeps the other fields of the last waypoint sent; its
    // icon is the default Lowrance icon, already a receiver number.
    current.symbol = static_cast<int16_t>(settings.default_lowrance_icon);
    const uint8_t icon = reduced_icon(settings.default_lowrance_icon);
    long done = 0;
    // The loop counts slots from 1, while the record carries them from 0. If the waypoints already
    // reach the last slot, the loop body does not run.
    for (long slot = start_slot + count; slot <= cap; ++slot) {
        std::fprintf(stderr, "IA%04ld of %04ld\r", ++done, remaining);
        lowr_exchange(kSendLowrWPT, waypoint_record(slot - 1, 0, icon), "SendLowrWPT");
        if (operator_stops("\nOperator Exit 3\n", "\nOperator Abort 3\n")) break;
    }
}

// The ident field (the third) of a stored waypoint, as the route lookup
// compares it: its first 15 characters.
std::string_view stored_ident(const std::string& record) {
    // Skips two semicolons to reach the third field: in "a;b;HOME;c" start ends at 4 and the
    // result is HOME. A record with fewer than two semicolons gives an empty ident. The result is
    // a view into the record, which must outlive it.
    std::size_t start = 0;
    for (int field = 0; field < 2; ++field) {
        const std::size_t semicolon = record.find(';', start);
        if (semicolon == std::string::npos) return {};
        start = semicolon + 1;
    }
    std::size_t end = record.find_first_of(";!", start);
    if (end == std::string::npos) end = record.size();
    return std::string_view(record).substr(start, std::min<std::size_t>(end - start, 15));
}

bool store_has_routes() { return stores.routes.has_points(); }

// The truncated positions of stored track segment `segment` (1-based), in order.
std::vector<std::pair<int32_t, int32_t>> segment_positions(long long segment) {
    std::vector<std::pair<int32_t, int32_t>> points;
    // A segment number outside the stored ones gives no points, and the trail upload then sends
    // nothing for it. This is how trails of the unit without a matching stored track are passed
    // over.
    if (segment < 1 || segment > stores.segment_count) return points;
    long long in_segments = 0;
    for (long long k = 1; k <= stores.segment_count; ++k) in_segments += stores.segment_lengths[k];
    // Points before the first segment start belong to no segment.
    long long first = 1 + (stores.track_count - in_segments);
    // Worked example: 10 points with segments of 3 and 5 leave 2 points before the first segment.
    // Segment 1 then starts at point 3, and segment 2 at point 6 and runs to point 10.
    for (long long k = 1; k < segment; ++k) first += stores.segment_lengths[k];
    const long long length = stores.segment_lengths[segment];
    // The temp file is read in order from its start (count_track_segments
    // has rewound it): the points before the segment are read past.
    if (stores.tracks_in_file()) {
        count_track_segments();
        for (long long i = 1; i < first; ++i) decode_track_point(i, false);
    }
    points.reserve(static_cast<std::size_t>(length));
    for (long long i = first; i < first + length; ++i) {
        // Each decode overwrites the current record, so the position is copied out, converted to
        // the receiver's units, before the next one.
        decode_track_point(i, false);
        points.emplace_back(LatToLowr(current.latitude), LonToLowr(current.longitude));
    }
    return points;
}

// The first point yields no delta, as it is sent separately as the origin. Each following point
// yields at least one, and more where the jump needs splitting, so the result can be longer than
// the list of points.
std::vector<LowrDelta> deltas_of(const std::vector<std::pair<int32_t, int32_t>>& points) {
    std::vector<LowrDelta> deltas;
    deltas.reserve(points.size());
    for (std::size_t i = 1; i < points.size(); ++i)
        append_lowr_deltas(points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, deltas);
    return deltas;
}

// Trails are counted from 1 here and from 0 in the data sent to the unit.
std::vector<uint8_t> trail_number_data(int trail) { return {static_cast<uint8_t>(trail - 1)}; }

// Writes a whole trail buffer through memory writes: head, deltas, zeros for the unused slots,
// then the checksum in the last slot. Needs at least one point for the origin; the caller passes
// two or more. In each block the target address is little-endian, while the trail contents after
// it are big-endian.
void upload_trail_to_memory(int trail, const std::vector<std::pair<int32_t, int32_t>>& points) {
    // Cleared before asking, so that a pointer left from an earlier trail is not taken for this
    // one when no usable answer arrives.
    lowr_state.trail_pointer_received = false;
    lowr_exchange(kGetPlotTrailPointer, trail_number_data(trail), "GetPlotTrailPointer");
    if (!lowr_state.trail_pointer_received) return;
    const uint32_t a = lowr_state.trail_pointer.address;
    // Takes off the head and the one slot kept for the checksum. A buffer of 2064 bytes has (2064
    // - 16) / 4 = 512 slots, so 511 deltas fit, which is 512 points with the origin.
    const long maxd = (static_cast<long>(lowr_state.trail_pointer.size) - kTrailHeadBytes) / kDeltaBytes - 1;
    if (maxd < 1) {
        std::fprintf(stderr, "Plot trail %d: the unit's trail buffer of %d bytes holds no points; nothing sent\n",
                     trail, lowr_state.trail_pointer.size);
        return;
    }
    const std::vector<LowrDelta> all = deltas_of(points);
    const long nd = static_cast<long>(all.size());
    // At least 1 here: two or more points give at least one delta, and a smaller capacity has
    // returned above.
    const long n = std::min(nd, maxd);
    const std::vector<LowrDelta> deltas(all.begin(), all.begin() + n);

    const int32_t y0 = points[0].first, x0 = points[0].second;
    const uint32_t start = a + kTrailHeadBytes;
    // Points just past the last delta sent, not to the end of the buffer, so the zero slots
    // written later lie outside the trail.
    const uint32_t end = start + static_cast<uint32_t>(kDeltaBytes * n);
    std::vector<uint8_t> head;
    append_le32(head, a);
    append_be32(head, static_cast<uint32_t>(y0));
    append_be32(head, static_cast<uint32_t>(x0));
    append_be32(head, start);
    append_be32(head, end);
    lowr_exchange(kSendLowrMem, head, "SendLowrTrkHdrs");
    if (nd > maxd) std::fprintf(stderr, "Too many plot points. Sending the first %ld points.\n", maxd + 1);

    uint32_t address = start;
    // Sends the deltas in blocks, each written at its own address and answered before the next is
    // sent. The progress number is one higher than the deltas sent, because the origin is a point
    // too.
    for (long sent = 0; sent < n;) {
        const long r = std::min<long>(kLowrDeltasPerBlock, n - sent);
        std::vector<uint8_t> block;
        append_le32(block, address);
        for (long k = sent; k < sent + r; ++k) put_be_delta(block, deltas[static_cast<std::size_t>(k)]);
        send_lowr_frame(kSendLowrMem, block, "SendLowrTrkMemDeltas");
        sent += r;
        std::fprintf(stderr, r == kLowrDeltasPerBlock ? "T%05ld Sent\r" : "T%05ld Sent\n", sent + 1);
        take_lowr_answer(true);
        // A partial block advances by what it held, so that the zero slots
        // and the checksum follow it without a gap.
        address += static_cast<uint32_t>(kDeltaBytes * r);
    }

    std::fputs("Clearing buffer\n", stderr);
    // Slots still unused after the deltas. Whole blocks of zeros go out in the loop; what remains
    // is less than a block and shares the final frame with the checksum. With room for 511 deltas
    // and 300 sent, 211 slots are cleared.
    long zeros = maxd - n;
    const std::vector<uint8_t> zero_slots(static_cast<std::size_t>(kDeltaBytes * kLowrDeltasPerBlock), 0);
    while (zeros >= kLowrDeltasPerBlock) {
        std::fprintf(stderr, "T%05ld left\r", zeros);
        std::vector<uint8_t> block;
        append_le32(block, address);
        block.insert(block.end(), zero_slots.begin(), zero_slots.end());
        send_lowr_frame(kSendLowrMem, block, "SendLowrTrkMemDeltas0");
        zeros -= kLowrDeltasPerBlock;
        take_lowr_answer(true);
        address += static_cast<uint32_t>(zero_slots.size());
    }
    std::fprintf(stderr, "T%05ld left\r", zeros);

    std::vector<uint8_t> last;
    append_le32(last, address);
    // With no zeros left the frame holds only the address and the checksum. Either way the
    // checksum lands at start + 4 * maxd, for a 2064-byte buffer at offset 2060, its last four
    // bytes.
    last.insert(last.end(), static_cast<std::size_t>(kDeltaBytes * zeros), 0);
    // Only the deltas really sent are passed: the cleared slots are zero and would add nothing to
    // the sum.
    append_be32(last, lowr_trail_checksum(y0, x0, start, end, deltas));
    send_lowr_frame(kSendLowrMem, last, "SendLowrTrkMemDeltas02");
    std::fputs("\n", stderr);
    take_lowr_answer(true);
}

// Announces the trail's origin and delta count first, then sends the deltas in numbered blocks
// until that count is reached. The unit is given no addresses here, and the values are
// little-endian, unlike the memory method. Needs at least one point.
void upload_trail_by_origin(int trail, const std::vector<std::pair<int32_t, int32_t>>& points) {
    std::vector<LowrDelta> deltas = deltas_of(points);
    // The cut must come before the count is written below: 65536 deltas would be announced as 0 in
    // 16 bits.
    if (deltas.size() > kMaxAnnouncedDeltas) {
        std::fprintf(stderr, "Too many plot points. Sending the first %zu points.\n", kMaxAnnouncedDeltas + 1);
        deltas.resize(kMaxAnnouncedDeltas);
    }
    const uint8_t number = static_cast<uint8_t>(trail - 1);
    std::vector<uint8_t> origin{number};
    append_le32(origin, static_cast<uint32_t>(points[0].first));
    append_le32(origin, static_cast<uint32_t>(points[0].second));
    append_le16(origin, static_cast<uint16_t>(deltas.size()));
    lowr_exchange(kSetPlotTrailOrigin, origin, "SetPlotTrailOrigin");

    const std::size_t n = deltas.size();
    for (std::size_t sent = 0; sent < n;) {
        const std::size_t r = std::min<std::size_t>(kLowrDeltasPerBlock, n - sent);
        // Each block repeats the 0-based trail number and gives its own delta count, so a shorter
        // last block needs no padding.
        std::vector<uint8_t> block{number};
        append_le16(block, static_cast<uint16_t>(r));
        for (std::size_t k = sent; k < sent + r; ++k) {
            append_le16(block, static_cast<uint16_t>(deltas[k].northing));
            append_le16(block, static_cast<uint16_t>(deltas[k].easting));
        }
        const bool full = r == static_cast<std::size_t>(kLowrDeltasPerBlock);
        send_lowr_frame(kSetPlotTrailDeltas, block, full ? "SetPlotTrailDeltas" : "SendLowrTrkMemDeltas");
        sent += r;
        std::fprintf(stderr, full ? "T%05zu Sent\r" : "T%05zu Sent\n", sent + 1);
        take_lowr_answer(true);
    }
}

}  // namespace

void append_lowr_deltas(int32_t from_northing, int32_t from_easting, int32_t to_northing, int32_t to_easting,
                        std::vector<LowrDelta>& out) {
    const int64_t dy = static_cast<int64_t>(to_northing) - from_northing;
    const int64_t dx = static_cast<int64_t>(to_easting) - from_easting;
    const int64_t largest = std::max(std::llabs(dy), std::llabs(dx));
    // Rounds up to the number of steps that keeps the larger part within 32767. A jump of 70000
    // gives (70000 + 32766) / 32767 = 3 steps. Two equal positions still make one step, a zero
    // delta, so that the point is not lost.
    const int64_t steps = largest == 0 ? 1 : (largest + kMaxDelta - 1) / kMaxDelta;
    // Each step ends on a whole point of the line, so that the deltas add up
    // to the jump exactly and no step exceeds the 16-bit range.
    int64_t y = 0, x = 0;
    for (int64_t k = 1; k <= steps; ++k) {
        // Works from the whole jump, not from the previous step, so rounding does not pile up. For
        // 70000 north and 10 east in 3 steps the points are 23333/3, 46666/6 and 70000/10, and the
        // deltas 23333/3, 23333/3 and 23334/4.
        const int64_t ny = dy * k / steps, nx = dx * k / steps;
        out.push_back({static_cast<int16_t>(ny - y), static_cast<int16_t>(nx - x)});
        y = ny;
        x = nx;
    }
}

uint32_t lowr_trail_checksum(int32_t origin_northing, int32_t origin_easting, uint32_t start, uint32_t end,
                             const std::vector<LowrDelta>& deltas) {
    // Added as unsigned numbers so that negative origins and overflow wrap round in 32 bits, as
    // the checksum requires.
    uint32_t sum = static_cast<uint32_t>(origin_northing) + static_cast<uint32_t>(origin_easting) + start + end;
    for (const LowrDelta& d : deltas) sum += be_slot(d);
    return sum;
}

long lowr_upload_waypoints(long start_slot) {
    const long n = stores.waypoint_count();
    const long cap = lowr_state.id.waypoint_count;
    if (cap < n) {
        std::fprintf(stderr, "This GPS only supports %ld waypoints.\n", cap);
        std::fprintf(stderr, "Sending %ld of %ld waypoints.\n", cap, n);
    }
    long count = n;
    // Also covers a store larger than the unit. With 1000 slots, start slot 990 and 20 waypoints,
    // the last would need slot 1009, so only 1000 - 990 + 1 = 11 are sent. A start slot beyond the
    // capacity gives 0.
    if (start_slot + n - 1 > cap) {
        std::fprintf(stderr, "Sending too many waypoints to start at #%ld\n", start_slot);
        count = std::max(0L, cap - start_slot + 1);
        std::fprintf(stderr, "Sending only the first %ld waypoints\n", count);
    }
    std::fprintf(stderr, "W00000 of %ld\r", n);
    // Waypoints of one name at different places get names of their own, so
    // that the unit and its routes can tell them apart.
    UploadIdents idents(kNameBytes);
    for (long i = 1; i <= count; ++i) {
        std::fprintf(stderr, "W%05ld\r", i);
        decode_record(i, DecodeKind::waypoint, DecodeShift::none);
        // Replaces the ident only in the current record, which waypoint_record reads next. The
        // stored waypoint keeps its own ident, and the route step looks waypoints up by that one.
        current.ident = idents.assign(current.ident, current.latitude, current.longitude, "Waypoint");
        const uint8_t icon = static_cast<uint8_t>(symbol_to_lowrance(current.symbol, lowr_state.id.icon_symbol_count));
        // Waypoint i goes to slot start_slot + i - 1 counted from 1, one less in the record. The
        // route step repeats this sum for its points, so the two must change together.
        lowr_exchange(kSendLowrWPT, waypoint_record(start_slot + i - 2, 1, icon), "SendLowrWPT");
        // Waypoint i has already been sent when the key is polled, so i is the count the route
        // step may rely on. Returning here also skips the clearing of the remaining slots.
        if (operator_stops("\nOperator Exit 2\n", "\nOperator Abort 2\n\n")) return i;
    }
    // The clearing records reuse the fields of the last waypoint sent, so at least one must have
    // gone out.
    if (settings.lowrance_inactive_slots && count > 0) clear_inactive_slots(start_slot, count);
    std::fputs("\n", stderr);
    return count;
}

// Sends each route as the list of slots its points' waypoints were given. A route goes out whole
// or not at all: its slots are collected first, and one point without a sent waypoint drops the
// route.
void lowr_upload_routes(long start_slot, long waypoints_sent) {
    // The waypoints of each ident with their places: a route point names
    // the waypoint of its ident at its place, else the first of its ident.
    struct Candidate {
        long index;
        Place place;
        bool placed;
    };
    // The keys are views into the stored waypoint records, so those must stay unchanged while the
    // map is in use. Each list is in stored order.
    std::unordered_map<std::string_view, std::vector<Candidate>> waypoints_of;
    waypoints_of.reserve(static_cast<std::size_t>(stores.waypoint_count()));
    for (long i = 1; i <= stores.waypoint_count(); ++i) {
        Candidate c{i, {}, false};
        c.placed = stored_place(stores.waypoint(i), c.place);
        waypoints_of[stored_ident(stores.waypoint(i))].push_back(c);
    }
    // Returns the 1-based number of the stored waypoint, or 0 when the ident is unknown. If
    // waypoints 2 and 7 are both called HOME, a point at the place of 7 gets 7, and a point
    // anywhere else gets 2.
    auto waypoint_for = [&waypoints_of](std::string_view ident, double latitude, double longitude) -> long {
        const auto found = waypoints_of.find(ident);
        if (found == waypoints_of.end()) return 0;
        const Place here = place_of(latitude, longitude);
        for (const Candidate& c : found->second)
            if (c.placed && same_place(c.place, here)) return c.index;
        return found->second.front().index;
    };

    const int route_slots = lowr_state.id.route_count;
    // The lower bound keeps the limit usable for splitting even when the unit reports 0 points a
    // route.
    const long per_route = std::clamp<long>(lowr_state.id.waypoints_per_route, 1, kLowrMaxRoutePoints);
    // The download stores the route of slot r as route r + 1; the upload is
    // its inverse, so that routes come back under their own numbers. A route
    // longer than the unit takes goes as several, in the slots after its own.
    if (const StoredRoute* zero = stores.routes.find(0); zero && zero->point_count() > 0)
        std::fputs("Route 0 not sent: Lowrance/Eagle routes are numbered from 1\n", stderr);
    for (const StoredRoute& route :
         routes_within(stores, RouteLimits{per_route, route_slots, kNameBytes, 1}, "the Lowrance/Eagle receiver")) {
        const int number = route.number;
        const int slot = number - 1;
        stores.in_route = true;
        stores.route_number = number;
        std::vector<uint16_t> point_slots;
        std::string name;
        bool missing = false;
        for (long i = 1; i <= route.slots() && !missing; ++i) {
            const std::string& line = route.point(i);
            if (line.empty()) continue;
            // Blank slots are skipped, so the first point is the first one filled, not always slot
            // 1. It is decoded as a first route point, and the route name is taken from the
            // current record right after, before later points overwrite it.
            const bool first = point_slots.empty();
            decode_record(number, first ? DecodeKind::first_route_point : DecodeKind::route_point, DecodeShift::none, &line);
            if (first) name = to_upper(current.route_name.substr(0, kNameBytes));
            const long waypoint =
                waypoint_for(std::string_view(current.ident).substr(0, 15), current.latitude, current.longitude);
            // A point whose waypoint did not go to the unit (none stored, or
            // beyond the unit's slots) would name a slot the unit does not hold.
            if (waypoint == 0 || waypoint > waypoints_sent) {
                std::fprintf(stderr, "Waypoint missing in route. Route %d skipped.\n", number);
                missing = true;
                break;
            }
            // Gives the 0-based slot the waypoint was sent to. With start slot 10, waypoint 7 went
            // to slot 16, which is 7 + 10 - 2 = 15 here.
            point_slots.push_back(static_cast<uint16_t>(waypoint + start_slot - 2));
            if (operator_stops("\nOperator Exit SendLowrRoutes\n", "\nOperator Abort SendLowrRoutes\n")) {
                // The route flag is shared state, so this early way out clears it just as the
                // normal end does.
                stores.in_route = false;
                return;
            }
        }
        if (missing || point_slots.empty()) continue;
        // Record layout: 0-based route slot, number of points in one byte, the name field, then
        // one 16-bit waypoint slot for each point.
        std::vector<uint8_t> record;
        append_le16(record, static_cast<uint16_t>(slot));
        record.push_back(static_cast<uint8_t>(point_slots.size()));
        put_name(record, name);
        for (uint16_t p : point_slots) append_le16(record, p);
        lowr_exchange(kSendLowrRoutes, record, "SendLowrRoutes");
        std::fprintf(stderr, "R%05d Sent\n", number);
    }
    stores.in_route = false;
}

void lowr_upload_trails(int trail_number) {
    // Fills in the segment count and lengths that segment_positions relies on, so it must run
    // before the first upload.
    count_track_segments();
    const int trails = lowr_state.id.plot_trail_count;
    const bool memory = lowr_state.id.protocol_version == 0;
    auto upload = [memory](int trail, long long segment) {
        const auto points = segment_positions(segment);
        // A track of fewer than two points has no delta to send; leaving here also protects both
        // methods, which read the first point unchecked.
        if (points.size() < 2) return;
        if (memory)
            upload_trail_to_memory(trail, points);
        else
            upload_trail_by_origin(trail, points);
    };
    // Stored segment t goes to trail t. Further segments than the unit has trails are not sent,
    // and trails without a segment are not written.
    if (trail_number == 0) {
        for (int t = 1; t <= trails; ++t) upload(t, t);
        return;
    }
    if (trail_number > trails) {
        if (memory)
            std::fprintf(stderr, "This unit supports %d trails\n", trails);
        else
            std::fprintf(stderr, "This unit supports %d trails, not %d\n", trails, trail_number);
        std::fprintf(stderr, " Sending info to last track: %d\n", trails);
        trail_number = trails;
    }
    // A number above the unit's range was lowered to its last trail. If the unit reports no trails
    // that leaves 0, and nothing is sent.
    if (trail_number >= 1) upload(trail_number, 1);
}

void lowr_upload_icons() {
    const long n = stores.icon_count();
    const long cap = lowr_state.id.icon_count;
    if (cap < 1) {
        std::fputs("Icons not supported on this Lowrance/Eagle unit\n", stderr);
        return;
    }
    // Fixed before it is announced, because the loop below sends exactly this many records. A
    // store larger than the unit loses its last icons: 150 stored and 100 supported sends icons 1
    // to 100.
    long count = n;
    if (cap < n) {
        std::fprintf(stderr, "This unit supports %ld icons.\n", cap);
        std::fprintf(stderr, "Sending %ld of %ld Icons.\n", cap, n);
        count = cap;
    }
    // The unit is told how many icon records follow.
    std::vector<uint8_t> announced;
    append_le16(announced, static_cast<uint16_t>(count));
    lowr_exchange(kSendNumOfIconsToSend, announced, "SendNumOfIconsToSend");
    std::fprintf(stderr, "I%05d of %05ld\r", 0, count);
    for (long i = 1; i <= count; ++i) {
        decode_icon(i, false);
        std::vector<uint8_t> record;
        // Icons are numbered from 0 in the record, so they fill the unit's icon slots from the
        // first one on; there is no start slot as for waypoints.
        append_le16(record, static_cast<uint16_t>(i - 1));
        append_le32(record, static_cast<uint32_t>(LatToLowr(current.latitude)));
        append_le32(record, static_cast<uint32_t>(LonToLowr(current.longitude)));
        record.push_back(static_cast<uint8_t>(symbol_to_lowrance(current.symbol, lowr_state.id.icon_symbol_count)));
        lowr_exchange(kSendLowrIcons, record, "SendLowrIcons");
        std::fprintf(stderr, "I%05ld\r", i);
    }
    std::fputs("\n", stderr);
}

void lowrance_upload(Session& session, const OutputRequest& request) {
    Stores& stores = session.stores;
    lowr_open_device();
    // Without input there is nothing to write, but the unit has been opened by then.
    if (run.input_list.empty()) return;
    // An offset of 0 or less means none was given, and the waypoints start at slot 1.
    const long start_slot = request.waypoint_slot_offset > 0 ? request.waypoint_slot_offset : 1;
    // Stays 0 when no waypoints are stored, and the route step then skips any route that has
    // points. An operator abort of the waypoint step ends that step only: the routes still follow,
    // limited to the waypoints sent so far.
    long sent = 0;
    if (stores.waypoint_count() > 0) sent = lowr_upload_waypoints(start_slot);
    if (store_has_routes()) lowr_upload_routes(start_slot, sent);
    // An operator abort during a download of this run stops the upload here.
    if (lowr_state.transfer_aborted) return;
    if (stores.track_count > 0) lowr_upload_trails(request.plot_trail_number);
    if (stores.icon_count() > 0) lowr_upload_icons();
}

}  // namespace tesk
