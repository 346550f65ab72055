/*
 * Reads waypoints, routes, icons and plot trails by sending one request at a time through
 * lowr_exchange, which runs the matching answer handler before it returns. Some handlers only
 * leave a result and a flag in lowr_state, which the download function clears before the exchange
 * and tests after it; others fill the shared current record and push it to the stores themselves.
 * Trail points are running sums of deltas on an origin, so the deltas must be handled in the order
 * the unit holds them.
 */
#include "lowrance/lowrance_downloads.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/messages.h"
#include "geo/date_text.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_answers.h"
#include "lowrance/lowrance_coords.h"
#include "lowrance/lowrance_frame.h"
#include "lowrance/lowrance_exchange.h"
#include "lowrance/lowrance_link.h"
#include "serial/keyboard.h"
#include "store/record.h"
#include "store/stores.h"
#include "store/symbols.h"

namespace tesk {

LowrState lowr_state;

namespace {

constexpr int kWaypointFormatBase = 30000;
constexpr int kIconFormatBase = 20001;
constexpr int kTrailFormatNumber = 10000;
// A multiple of the 4-byte delta, so no delta is split between two chunks: a full chunk holds 40.
constexpr int64_t kMemoryChunk = 160;
constexpr int64_t kTrailBufferTail = 4;  // the checksum slot at the end of a trail buffer

// The two-byte slot number that waypoint, route and icon requests carry, low byte first: slot 300
// is sent as 2C 01.
std::vector<uint8_t> slot_data(long slot) {
    std::vector<uint8_t> d;
    append_le16(d, static_cast<uint16_t>(slot));
    return d;
}


void position_from(CurrentRecord& current, int32_t northing, int32_t easting) {
    current.latitude = LowrToLat(northing);
    current.longitude = LowrToLon(easting);
    set_hemispheres(current);
}

// A point of a plot trail carries the time of the download: the receivers keep
// no time with their trail points.
void push_trail_point(CurrentRecord& current, Stores& stores, char type) {
    reset_record_details(current);
    current.format_number = kTrailFormatNumber;
    current.record_type = type;
    position_from(current, lowr_state.running_northing, lowr_state.running_easting);
    current.date_text = now_date_text(current);
    current.record_name = record_name_text(type, kTrailFormatNumber);
    push_track(current, stores);
}

// Sets the running position to the trail's origin and stores that as the first point, type 'N'. It
// must run before the first add_delta, which would otherwise continue from where the previous
// trail ended.
void start_trail(CurrentRecord& current, Stores& stores, int32_t northing, int32_t easting) {
    lowr_state.running_northing = northing;
    lowr_state.running_easting = easting;
    push_trail_point(current, stores, 'N');
}

// Moves the running position by one delta and stores it as a 'T' point. The sums are made unsigned
// because signed overflow is undefined; negative deltas still work, as 100 plus -3 is 100 +
// 4294967293, which wraps to 97.
void add_delta(CurrentRecord& current, Stores& stores, const LowrDelta& d) {
    // Wrapping 32-bit sums, as the receiver keeps them.
    lowr_state.running_northing = static_cast<int32_t>(static_cast<uint32_t>(lowr_state.running_northing) +
                                                       static_cast<uint32_t>(static_cast<int32_t>(d.northing)));
    lowr_state.running_easting = static_cast<int32_t>(static_cast<uint32_t>(lowr_state.running_easting) +
                                                      static_cast<uint32_t>(static_cast<int32_t>(d.easting)));
    push_trail_point(current, stores, 'T');
}

// Adds the deltas of one chunk in order. The test is written as i + 4 <= size so that an empty
// chunk adds nothing; size - 4 would wrap to a huge unsigned number. A tail of fewer than 4 bytes
// is left out.
void trail_memory_chunk(CurrentRecord& current, Stores& stores, std::span<const uint8_t> chunk) {
    for (std::size_t i = 0; i + 4 <= chunk.size(); i += 4) add_delta(current, stores,
                                                                     lowr_memory_delta(chunk.data() + i));
}

// Follows the trail in three steps: the unit gives the buffer's address and size, the head at that
// address gives the origin and the start and end pointers, and the deltas between those pointers
// are then read as raw memory. Trails count from 1 here and from 0 in the request.
void download_trail_from_memory(CurrentRecord& current, Stores& stores, int trail) {
    const std::vector<uint8_t> number{static_cast<uint8_t>(trail - 1)};
    // Cleared first, since a pointer left from an earlier trail would otherwise pass for this
    // one's when the answer is too short to decode.
    lowr_state.trail_pointer_received = false;
    lowr_exchange(current, stores, kGetPlotTrailPointer, number, "GetPlotTrailPointer");
    if (!lowr_state.trail_pointer_received) return;
    const int64_t address = lowr_state.trail_pointer.address;
    const int64_t size = lowr_state.trail_pointer.size;

    std::vector<uint8_t> request;
    append_le32(request, static_cast<uint32_t>(address));
    append_le16(request, static_cast<uint16_t>(kLowrTrailBufferHeadSize));
    request.push_back(0);
    lowr_state.memory_received = false;
    lowr_exchange(current, stores, kGetLowrMem, request, "GetLowrMem");
    LowrTrailBufferHead head;
    if (!lowr_state.memory_received || !decode_lowr_trail_buffer_head(lowr_state.memory, head)) {
        report_short_lowr_answer(kGetLowrMem, lowr_state.memory.size(), kLowrTrailBufferHeadSize);
        return;
    }
    // Addresses are held in 64 bits so that adding the size or a chunk length to one near the top
    // of the 32-bit range does not wrap and upset the comparisons below.
    const int64_t start = head.start, end = head.end;
    // Equal pointers count as an empty trail, not as a full ring.
    if (start == 0 || end == 0 || start == end) {
        std::fputs("No Tracks to send\n", stderr);
        return;
    }
    // The ring lies between the 16-byte head and the checksum slot; pointers
    // outside it, or between two deltas, would read unrelated memory as a trail.
    const int64_t ring_first = address + static_cast<int64_t>(kLowrTrailBufferHeadSize);
    // With address 1000 and size 420 the ring runs from 1016 to 1416 and has room for 100 deltas.
    // A pointer of 1020 passes; 1018 fails because it is not a whole number of deltas from the
    // ring's first byte. The end itself is allowed, since end pointers are exclusive.
    const int64_t ring_end = address + size - kTrailBufferTail;
    const auto in_ring = [&](int64_t p) { return p >= ring_first && p <= ring_end && (p - ring_first) % 4 == 0; };
    if (ring_end < ring_first || !in_ring(start) || !in_ring(end)) {
        std::fprintf(stderr, "Plot trail %d: its pointers lie outside its buffer, nothing read\n", trail);
        return;
    }

    // Comes after the pointer checks, so a rejected buffer leaves no lone origin point in the
    // stores.
    start_trail(current, stores, head.origin_northing, head.origin_easting);
    lowr_state.bytes_read = 0;
    // In a ring from 1016 to 1416, start 1396 and end 1036 give two reads: 1396 to 1416, then 1016
    // to 1036, five deltas each and oldest first. The second read is made only if the operator did
    // not abort the first. A start equal to ring_end makes the first read empty, which still
    // returns true.
    if (start < end) {
        read_lowr_memory(current, stores, start, end, "deltas", trail_memory_chunk);
    } else if (read_lowr_memory(current, stores, start, ring_end, "deltas", trail_memory_chunk)) {
        // The ring has wrapped: the rest starts right after the head.
        read_lowr_memory(current, stores, ring_first, end, "deltas", trail_memory_chunk);
    }
}

// Asks for the trail header, then for the deltas in blocks. lowr_delta_block_answer stores the
// points as each block arrives, so nothing is collected here.
void download_trail_by_blocks(CurrentRecord& current, Stores& stores, int trail) {
    const uint8_t number = static_cast<uint8_t>(trail - 1);
    lowr_state.trail_header_received = false;
    lowr_exchange(current, stores, kGetLowrTrack, std::vector<uint8_t>{number}, "GetLowrTrack");
    if (!lowr_state.trail_header_received) return;
    // A copy, so the count that steers the loop stays fixed whatever later answers write to
    // lowr_state.
    const LowrTrailHeader header = lowr_state.trail_header;
    if (header.delta_count == 0) {
        std::fprintf(stderr, "No points in trail %d\n", trail);
        return;
    }
    start_trail(current, stores, header.origin_northing, header.origin_easting);
    // The origin is already stored and counts as point 1; the delta handler counts on from there.
    // A trail of 100 deltas therefore shows 101 points.
    lowr_state.plot_points = 1;
    std::fprintf(stderr, "T%05d of %d\r", 1, header.delta_count + 1);
    // The requests carry no position: the unit hands out the deltas in order.
    const int full_blocks = header.delta_count / kLowrDeltasPerBlock;
    for (int b = 0; b <= full_blocks; ++b) {
        const int count = b < full_blocks ? kLowrDeltasPerBlock : header.delta_count % kLowrDeltasPerBlock;
        std::vector<uint8_t> request{number};
        append_le16(request, static_cast<uint16_t>(count));
        lowr_exchange(current, stores, kGetLowrTrackDeltas, request, "GetLowrTrack Deltas");
    }
    std::fputs("\n", stderr);
}

}  // namespace

void report_short_lowr_answer(uint16_t command, std::size_t held, std::size_t needed) {
    std::fprintf(stderr, "Lowrance answer %04x holds %zu data bytes, %zu needed; not used\n",
                 static_cast<unsigned>(command | kLowrAnswerBit), held, needed);
}

void reset_lowr_state() { lowr_state = LowrState{}; }

// Drops the leading byte, so a 161-byte answer leaves 160 bytes of memory. Empty data has no byte
// to skip, and stepping past it would put the first iterator beyond the last. The flag is set even
// then, so callers must also check the size.
void lowr_memory_answer(std::span<const uint8_t> data) {
    lowr_state.memory.assign(data.begin() + (data.empty() ? 0 : 1), data.end());
    lowr_state.memory_received = true;
}

// A short answer leaves the received flag as the caller cleared it, which is how
// download_trail_from_memory learns to stop. The icon count and trail header handlers work the
// same way.
void lowr_trail_pointer_answer(std::span<const uint8_t> data) {
    if (!decode_lowr_trail_pointer(data, lowr_state.trail_pointer)) {
        report_short_lowr_answer(kGetPlotTrailPointer, data.size(), 8);
        return;
    }
    lowr_state.trail_pointer_received = true;
}

void lowr_icon_count_answer(std::span<const uint8_t> data) {
    if (!decode_lowr_icon_count(data, lowr_state.icon_count)) {
        report_short_lowr_answer(kGetNumOfIcons, data.size(), 3);
        return;
    }
    lowr_state.icon_count_received = true;
}

void lowr_trail_header_answer(std::span<const uint8_t> data) {
    if (!decode_lowr_trail_header(data, lowr_state.trail_header)) {
        report_short_lowr_answer(kGetLowrTrack, data.size(), 12);
        return;
    }
    lowr_state.trail_header_received = true;
}

// Fills the current record but does not push it, because the callers store it differently: the
// waypoint download pushes a waypoint, the route handler a route point and a waypoint. Both rely
// on waypoint_present, which is cleared first so that a short answer or an empty slot leaves it
// false.
void lowr_waypoint_answer(CurrentRecord& current, std::span<const uint8_t> data) {
    lowr_state.waypoint_present = false;
    LowrWaypoint w;
    if (!decode_lowr_waypoint(data, w)) {
        report_short_lowr_answer(kGetLowrWPT, data.size(), kLowrWaypointSize);
        return;
    }
    if (!w.present) return;
    ++lowr_state.active_count;
    lowr_state.waypoint_present = true;
    // Nothing of an earlier input's record (its Garmin details, altitude or
    // link lines) may pass to a receiver's waypoint.
    reset_record_details(current);
    position_from(current, w.northing, w.easting);
    current.record_type = 'W';
    current.ident = w.name;
    trim_blanks(current.ident);
    // Summed in 64 bits, because a late time plus the offset could overflow 32; the result is then
    // held at INT32_MAX.
    const int64_t garmin_seconds = static_cast<int64_t>(w.time) + kLowranceToGarminOffset;
    current.date_text = garmin_seconds_to_text(current,
                                               static_cast<int32_t>(std::min<int64_t>(garmin_seconds, INT32_MAX)));
    current.symbol = static_cast<int16_t>(symbol_from_lowrance(w.icon));
    // Slot 0 becomes number 30000. Up to slot 2767 the number fits the 16-bit field; the record
    // name is built from the full int.
    const int format_number = w.slot + kWaypointFormatBase;
    current.format_number = static_cast<int16_t>(format_number);
    current.comment.clear();
    current.record_name = record_name_text('W', format_number, current.ident, current.comment);
    convert_to_utf8_in_place(current.record_name, charsets.input);  // the unit's 8-bit names
    trim_blanks(current.record_name);
    set_hemispheres(current);
}

// Stores a whole route from one answer, making a further waypoint exchange for each point while
// this answer is still being handled. The route is decoded into a local first, so the loop does
// not depend on the shared state those exchanges change. The route number comes from
// lowr_download_routes, which sets it before asking.
void lowr_route_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data) {
    LowrRoute route;
    if (!decode_lowr_route(data, route)) {
        report_short_lowr_answer(kGetLowrRoute, data.size(), kLowrRouteHeadSize);
        return;
    }
    const int route_number = stores.route_number;
    const int routes = lowr_state.id.route_count;
    if (route.point_count > kLowrMaxRoutePoints) {
        std::fputs("Too Many Route Points, 200 is the maximum supported\n", stderr);
        return;
    }
    if (static_cast<int>(route.points.size()) < route.point_count)
        std::fprintf(stderr, "Route %d announces %d points and holds %zu; those are read\n", route_number,
                     route.point_count, route.points.size());
    current.route_name = route.name;
    const int n = static_cast<int>(route.points.size());
    std::fprintf(stderr, "R%05d of %d  W%05d of %5d\r", route_number, routes, 0, n);
    for (int j = 1; j <= n; ++j) {
        std::fprintf(stderr, "R%05d of %d  W%05d of %5d\r", route_number, routes, j, n);
        const int slot = route.points[j - 1];
        lowr_exchange(current, stores, kGetLowrWPT, slot_data(slot), "GetLowrWaypoint,GetLowrRoute");
        if (!lowr_state.waypoint_present) {
            // The previous point is not stored a second time in its place.
            std::fprintf(stderr, "\nRoute %d point %d names the empty waypoint slot %d; skipped\n", route_number, j,
                         slot);
            continue;
        }
        // The route push appends the route name to a first point's record
        // name; the waypoint keeps its own.
        const std::string record_name = current.record_name;
        push_route(current, stores);
        current.record_name = record_name;
        push_waypoint(current, stores);
    }
}

// Decodes and stores one icon. The slot counts from 0, so slot 0 is numbered 20001 in its record
// name and shown as I00001 in the progress line.
void lowr_icon_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data) {
    LowrIcon icon;
    if (!decode_lowr_icon(data, icon)) {
        report_short_lowr_answer(kGetLowrIcons, data.size(), kLowrIconSize);
        return;
    }
    reset_record_details(current);
    position_from(current, icon.northing, icon.easting);
    current.symbol = static_cast<int16_t>(symbol_from_lowrance(icon.symbol));
    current.record_type = 'I';
    current.record_name = record_name_text('I', icon.slot + kIconFormatBase);
    push_icon(current, stores);
    std::fprintf(stderr, "I%05d\r", icon.slot + 1);
}

// Extends the trail that start_trail began, so blocks must arrive in order and without repeats.
// The loop runs over the deltas decoded, not the number announced.
void lowr_delta_block_answer(CurrentRecord& current, Stores& stores, std::span<const uint8_t> data) {
    LowrDeltaBlock block;
    if (!decode_lowr_delta_block(data, block)) {
        report_short_lowr_answer(kGetLowrTrackDeltas, data.size(), 4);
        return;
    }
    if (block.announced > kLowrDeltasPerBlock || static_cast<int>(block.deltas.size()) < block.announced)
        std::fprintf(stderr, "\nTrail block announces %d deltas and holds %zu; those are read\n", block.announced,
                     block.deltas.size());
    for (const LowrDelta& d : block.deltas) {
        add_delta(current, stores, d);
        ++lowr_state.plot_points;
        std::fprintf(stderr, "T%05ld\r", lowr_state.plot_points);
    }
}

// Works through the range in order: 400 bytes are asked for as 160, 160 and 80. An empty range
// sends nothing and returns true. Only an operator abort returns false; chunks handled before it
// stay in the stores.
bool read_lowr_memory(CurrentRecord& current, Stores& stores, int64_t first, int64_t end, const char* name,
                      LowrChunkHandler handler) {
    int64_t address = first;
    while (address < end) {
        const int64_t count = std::min(kMemoryChunk, end - address);
        const bool whole = count == kMemoryChunk;
        // Polled before the request goes out, so a key press never leaves a memory answer unread
        // on the line.
        const OperatorKey key = poll_operator_key();
        if (key == OperatorKey::abort) {
            std::fprintf(stderr, "\nOperator Abort rstf %d\n", whole ? 1 : 2);
            lowr_state.transfer_aborted = true;
            return false;
        }
        if (key == OperatorKey::exit) {
            std::fprintf(stderr, "\nOperator Exit rstf %d\n", whole ? 1 : 2);
            terminate(0);
        }
        std::vector<uint8_t> request;
        append_le32(request, static_cast<uint32_t>(address));
        append_le16(request, static_cast<uint16_t>(count));
        request.push_back(0);
        lowr_state.memory_received = false;
        lowr_exchange(current, stores, kGetLowrMem, request, whole ? "Reading Memory1" : "Reading Memory2");
        // A view into lowr_state.memory, not a copy: a handler must be done with it before another
        // memory exchange refills that vector.
        std::span<const uint8_t> chunk;
        if (lowr_state.memory_received) chunk = lowr_state.memory;
        if (static_cast<int64_t>(chunk.size()) < count)
            report_short_lowr_answer(kGetLowrMem, chunk.size() + 1, static_cast<std::size_t>(count) + 1);
        else
            chunk = chunk.first(static_cast<std::size_t>(count));
        handler(current, stores, chunk);
        lowr_state.bytes_read += count;
        std::fprintf(stderr, "%05ld Bytes of %s Read\r", lowr_state.bytes_read, name);
        address += count;
    }
    std::fputs("\n", stderr);
    return true;
}

// Numbers are 1-based here and 0-based in the requests: first 3 and last 5 ask for slots 2, 3 and
// 4. With both 0 on a unit of 500 slots, slots 0 to 499 are read. A first beyond last sends no
// request.
void lowr_download_waypoints(Session& session, long first, long last) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    const long slots = lowr_state.id.waypoint_count;
    if (first < 1) first = 1;
    if (last <= 0 || last > slots) last = slots;
    std::fprintf(stderr, "W0000 of %04ld Active:%04d\r", last, lowr_state.active_count);
    for (long s = first - 1; s < last; ++s) {
        lowr_exchange(current, stores, kGetLowrWPT, slot_data(s), "GetLowrWPT");
        if (lowr_state.waypoint_present) push_waypoint(current, stores);
        std::fprintf(stderr, "W%04ld of %04ld Active:%04d\r", s + 1, last, lowr_state.active_count);
        // Polled after the waypoint is stored, so an abort keeps the one just read.
        const OperatorKey key = poll_operator_key();
        if (key == OperatorKey::exit) {
            std::fputs("\nOperator Exit 1\n", stderr);
            terminate(0);
        }
        if (key == OperatorKey::abort) {
            std::fputs("\nOperator Abort 1\n", stderr);
            return;
        }
    }
    std::fputs("\n", stderr);
}

void lowr_download_routes(CurrentRecord& current, Stores& stores) {
    const int routes = lowr_state.id.route_count;
    for (int r = 0; r < routes; ++r) {
        // Set before the exchange because lowr_route_answer runs inside it and reads the route
        // number; the point index starts again for each route.
        stores.route_number = r + 1;
        stores.route_point_index = 0;
        lowr_exchange(current, stores, kGetLowrRoute, slot_data(r), "GetLowrRoute");
    }
    std::fputs("\n", stderr);
}

// Two counts are used: the one from the identification tells whether the unit has icons at all,
// the one asked for here how many to fetch. lowr_icon_answer stores each icon during its exchange.
void lowr_download_icons(CurrentRecord& current, Stores& stores) {
    if (lowr_state.id.icon_count < 1) {
        std::fputs("Icons not supported on this Lowrance/Eagle unit\n", stderr);
        return;
    }
    lowr_state.icon_count_received = false;
    lowr_exchange(current, stores, kGetNumOfIcons, {}, "GetNumOfIcons");
    if (!lowr_state.icon_count_received) return;
    const int count = lowr_state.icon_count;
    if (count == 0) {
        std::fputs("No Icons to send\n", stderr);
        return;
    }
    std::fprintf(stderr, "I%05d of %5d\r", 0, count);
    for (int i = 0; i < count; ++i) lowr_exchange(current, stores, kGetLowrIcons, slot_data(i), "GetLowrIcons");
    std::fputs("\n", stderr);
}

// The protocol version comes from the identification answer, so that exchange must have been made
// first.
void lowr_download_trail(CurrentRecord& current, Stores& stores, int trail) {
    if (lowr_state.id.protocol_version == 0)
        download_trail_from_memory(current, stores, trail);
    else
        download_trail_by_blocks(current, stores, trail);
}

}  // namespace tesk
