/*
 * Takes the host's write commands one frame at a time, checks each record and stores what it holds
 * in the Unit. receive_upload picks a handler by command code. A handler that finds a fault
 * reports it through UploadCheck::problem, then either drops the record by returning or keeps it
 * anyway; the host gets the same empty answer in both cases. UploadCheck carries what spans
 * several frames: progress through each trail buffer, the trail arriving by origin and deltas, and
 * the icon counts. prepare_upload_buffers must run before the first memory write, because
 * addresses are matched to trails through trail_sizes, and finish_uploads after the last command,
 * to report what was left incomplete.
 */
#include "lowrance_sim/uploads.h"

#include <cstdarg>
#include <cstdio>

namespace lowrance_sim {

namespace {

// Records are little-endian: bytes 34 12 give 0x1234. A field past the end reads as 0, which looks
// like a real value, so handlers check the record length themselves.
unsigned get16(const Bytes& d, std::size_t at) { return d.size() >= at + 2 ? d[at] | d[at + 1] << 8 : 0; }
uint32_t get32(const Bytes& d, std::size_t at) {
    if (d.size() < at + 4) return 0;
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted
    // by 24 does not fit a signed int.
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
// Trail buffers hold big-endian words, the opposite of the records' byte order.
uint32_t memory_be32(const Unit& unit, uint32_t at) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const auto it = unit.memory.find(at + k);
        v = v << 8 | (it == unit.memory.end() ? 0 : it->second);
    }
    return v;
}
void put_be32(Unit& unit, uint32_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) unit.memory[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

std::string name_from(const Bytes& d, std::size_t at) {
    std::string s;
    // Ends at a zero byte, after 13 bytes or at the record's end, so a name that fills its field
    // needs no terminator.
    for (std::size_t i = at; i < at + 13 && i < d.size() && d[i]; ++i) s += static_cast<char>(d[i]);
    return s;
}

// The answer's code is the command's with bit 0x80 set: 0x0304 is answered by 0x0384.
Bytes empty_answer(uint16_t code) { return frame(static_cast<uint16_t>(code | 0x80), {}); }

// A symbol count of 0 or less turns the check off; otherwise valid numbers run from 0 to the count
// less one.
bool icon_in_range(const Unit& unit, int icon) { return unit.id.icon_symbols <= 0 || icon < unit.id.icon_symbols; }

void receive_waypoint(UploadCheck& check, Unit& unit, const Bytes& d) {
    // Slot 2, status 1, icon 1, northing 4, easting 4, name 13 and time 4 bytes make 29. Past this
    // test the fixed offsets below are all within the record.
    if (d.size() != 29) return check.problem("waypoint record of %zu bytes, not 29", d.size());
    const int slot = static_cast<int>(get16(d, 0));
    if (slot >= unit.id.waypoints) return check.problem("waypoint slot %d beyond the unit's %d", slot, unit.id.waypoints);
    if (!icon_in_range(unit, d[3])) check.problem("waypoint slot %d: icon %d of %d symbols", slot, d[3], unit.id.icon_symbols);
    // Status 0 clears the slot; clearing one that is already empty does nothing.
    if (d[2] == 0) {
        unit.waypoints.erase(slot);
        return;
    }
    // Another status is reported, but the waypoint is still stored.
    if (d[2] != 1) check.problem("waypoint slot %d: status %d", slot, d[2]);
    unit.waypoints[slot] = {static_cast<int32_t>(get32(d, 4)), static_cast<int32_t>(get32(d, 8)), d[3], get32(d, 25),
                            name_from(d, 12)};
}

void receive_route(UploadCheck& check, Unit& unit, const Bytes& d) {
    // The point count at offset 2 fixes the length: 3 points need 16 + 2 * 3 = 22 bytes. The test
    // for 16 comes first so that d[2] exists when it is read.
    if (d.size() < 16 || d.size() != 16 + 2 * static_cast<std::size_t>(d[2]))
        return check.problem("route record of %zu bytes for %d points", d.size(), d.size() > 2 ? d[2] : -1);
    const int slot = static_cast<int>(get16(d, 0));
    if (slot >= unit.id.routes) return check.problem("route slot %d beyond the unit's %d", slot, unit.id.routes);
    if (d[2] == 0) check.problem("route slot %d without points", slot);
    if (d[2] > unit.id.route_points)
        check.problem("route slot %d: %d points, the unit holds %d", slot, d[2], unit.id.route_points);
    Route r;
    r.name = name_from(d, 3);
    for (std::size_t k = 0; k < d[2]; ++k) {
        const int point = static_cast<int>(get16(d, 16 + 2 * k));
        // Waypoints have to arrive before the routes that use them. A point naming an empty slot
        // is reported yet stays in the route, so the later points keep their positions.
        if (!unit.waypoints.count(point))
            check.problem("route slot %d point %zu names waypoint slot %d, which holds no waypoint", slot, k + 1, point);
        r.points.push_back(point);
    }
    unit.routes[slot] = r;
}

void announce_icons(UploadCheck& check, Unit& unit, const Bytes& d) {
    if (d.size() != 2) return check.problem("icon count of %zu bytes, not 2", d.size());
    // A new count also ends the previous batch, so that batch is compared here before its counters
    // are overwritten.
    if (check.icons_announced >= 0 && check.icons_received != check.icons_announced)
        check.problem("%ld icons announced, %ld sent", check.icons_announced, check.icons_received);
    check.icons_announced = static_cast<long>(get16(d, 0));
    check.icons_received = 0;
    if (check.icons_announced > unit.id.icons)
        check.problem("%ld icons announced, the unit holds %d", check.icons_announced, unit.id.icons);
    // The icons sent replace those the unit held.
    unit.icons.clear();
}

void receive_icon(UploadCheck& check, Unit& unit, const Bytes& d) {
    if (d.size() != 11) return check.problem("icon record of %zu bytes, not 11", d.size());
    const int slot = static_cast<int>(get16(d, 0));
    if (check.icons_announced < 0) check.problem("icon slot %d sent without an icon count", slot);
    if (slot >= check.icons_announced) check.problem("icon slot %d of %ld announced", slot, check.icons_announced);
    if (slot >= unit.id.icons) return check.problem("icon slot %d beyond the unit's %d", slot, unit.id.icons);
    if (!icon_in_range(unit, d[10])) check.problem("icon slot %d: symbol %d of %d", slot, d[10], unit.id.icon_symbols);
    // Counts accepted records, not distinct slots: an icon beyond the unit's capacity is left out,
    // and a slot sent twice counts twice although the map keeps the last one.
    ++check.icons_received;
    unit.icons[slot] = {static_cast<int32_t>(get32(d, 2)), static_cast<int32_t>(get32(d, 6)), d[10]};
}

// The trail whose buffer holds address, or 0.
int trail_at(const Unit& unit, uint32_t address) {
    // Only the first address of a write is matched here; its extent is checked by receive_memory.
    // With the default 4016 bytes, trail 1 covers 0x10000 up to but not including 0x10FB0.
    for (const auto& [n, size] : unit.trail_sizes) {
        const uint32_t a = Unit::trail_address(n);
        if (address >= a && address < a + static_cast<uint32_t>(size)) return n;
    }
    return 0;
}

// A whole trail buffer written: its checksum must match, and the unit then
// holds the trail it describes.
void close_memory_trail(UploadCheck& check, Unit& unit, int n) {
    const uint32_t a = Unit::trail_address(n);
    const uint32_t size = static_cast<uint32_t>(unit.trail_sizes[n]);
    // The head is four words: northing, easting, start pointer and end pointer. The ring follows,
    // and the buffer's last word is the checksum.
    const uint32_t start = memory_be32(unit, a + 8), end = memory_be32(unit, a + 12);
    uint32_t sum = 0;
    for (uint32_t at = a; at < a + 16; at += 4) sum += memory_be32(unit, at);
    // The strict bound leaves the checksum word out of its own sum. With 4016 bytes the last word
    // added is at offset 4008 and the checksum sits at 4012. The sum wraps modulo 2^32.
    for (uint32_t at = a + 16; at + 4 < a + size; at += 4) sum += memory_be32(unit, at);
    const uint32_t kept = memory_be32(unit, a + size - 4);
    // On a mismatch the trail the unit held before stays in place, though the buffer's bytes have
    // already changed.
    if (sum != kept) return check.problem("trail %d: checksum %08x in the last slot, the buffer sums to %08x", n, kept, sum);
    Trail& trail = unit.trails[n];
    trail.northing = static_cast<int32_t>(memory_be32(unit, a));
    trail.easting = static_cast<int32_t>(memory_be32(unit, a + 4));
    trail.deltas.clear();
    trail.ring_size = static_cast<int>(size);
    trail.ring_start = 0;
    // The end pointer is exclusive, so equal pointers mean an empty trail. The walk does not wrap
    // round the ring. Each word holds northing in its high half and easting in its low half:
    // 0xFFFF0002 is -1 and 2.
    for (uint32_t at = start; at < end; at += 4) {
        const uint32_t v = memory_be32(unit, at);
        trail.deltas.push_back({static_cast<int16_t>(v >> 16), static_cast<int16_t>(v & 0xFFFF)});
    }
}

void receive_memory(UploadCheck& check, Unit& unit, const Bytes& d) {
    if (d.size() < 4) return check.problem("memory write of %zu bytes without an address", d.size());
    const uint32_t address = get32(d, 0);
    const uint32_t length = static_cast<uint32_t>(d.size() - 4);
    const int n = trail_at(unit, address);
    if (n == 0) return check.problem("memory write of %u bytes at 0x%x, outside every trail buffer", length, address);
    if (unit.id.protocol != 0) check.problem("memory write into trail %d of a unit that takes trails by deltas", n);
    const uint32_t a = Unit::trail_address(n);
    const uint32_t size = static_cast<uint32_t>(unit.trail_sizes[n]);
    UploadCheck::MemoryTrail& state = check.memory_trails[n];
    // A write at the buffer's first address starts the trail over, whatever had arrived before;
    // the ring must then be filled from a + 16.
    if (address == a) {
        if (length != 16) return check.problem("trail %d: head write of %u bytes, not 16", n, length);
        state = {true, a + 16};
    } else {
        if (!state.header) return check.problem("trail %d: write at 0x%x before the head", n, address);
        // Writes must follow each other without gap or overlap, which is what lets one `next`
        // address stand for all the progress.
        if (address != state.next)
            return check.problem("trail %d: write at 0x%x, the buffer is filled up to 0x%x", n, address, state.next);
        if (length % 4 != 0 || length > 160 || length == 0)
            return check.problem("trail %d: write of %u bytes at 0x%x", n, length, address);
        if (address + length > a + size)
            return check.problem("trail %d: write of %u bytes at 0x%x runs past the buffer's end 0x%x", n, length,
                                 address, a + size);
        state.next = address + length;
    }
    // Bytes are copied only once the order and extent checks have passed, so a refused write
    // leaves memory as it was.
    for (uint32_t k = 0; k < length; ++k) unit.memory[address + k] = d[4 + k];
    if (address == a) {
        const uint32_t start = memory_be32(unit, a + 8), end = memory_be32(unit, a + 12);
        if (start != a + 16) check.problem("trail %d: start pointer 0x%x, not 0x%x", n, start, a + 16);
        // The end may equal the checksum's address, which is a full ring: for trail 1 with 4016
        // bytes that is 0x10FAC, after 999 deltas.
        if (end < a + 16 || end > a + size - 4 || (end - a) % 4 != 0)
            check.problem("trail %d: end pointer 0x%x outside the ring 0x%x-0x%x", n, end, a + 16, a + size - 4);
    }
    // Reaching the buffer's end means the checksum has arrived. The state is cleared first, so
    // finish_uploads does not count this trail as unfinished and another upload must begin with a
    // head.
    if (state.next == a + size) {
        state = {};
        close_memory_trail(check, unit, n);
    }
}

void receive_origin(UploadCheck& check, Unit& unit, const Bytes& d) {
    if (unit.id.protocol == 0) check.problem("trail origin sent to a unit that keeps trails in memory");
    if (d.size() != 11) return check.problem("trail origin of %zu bytes, not 11", d.size());
    // The wire numbers trails from 0, the Unit's maps from 1.
    const int n = d[0] + 1;
    if (n > unit.id.trails) return check.problem("trail %d beyond the unit's %d", n, unit.id.trails);
    if (check.origin_open)
        check.problem("trail %d: %zu of %zu deltas arrived before the next origin", check.origin_trail,
                      check.origin_data.deltas.size(), check.origin_announced);
    check.origin_open = true;
    check.origin_trail = n;
    check.origin_announced = get16(d, 9);
    check.last_block = -1;
    check.origin_data = Trail{};
    check.origin_data.northing = static_cast<int32_t>(get32(d, 1));
    check.origin_data.easting = static_cast<int32_t>(get32(d, 5));
    // With no deltas announced no block will complete the trail, so it is stored at once.
    if (check.origin_announced == 0) {
        unit.trails[n] = check.origin_data;
        check.origin_open = false;
    }
}

void receive_deltas(UploadCheck& check, Unit& unit, const Bytes& d) {
    if (d.size() < 3) return check.problem("trail deltas of %zu bytes", d.size());
    const int n = d[0] + 1;
    const unsigned m = get16(d, 1);
    if (!check.origin_open || n != check.origin_trail) return check.problem("deltas for trail %d without its origin", n);
    if (m > 40 || d.size() != 3 + 4 * static_cast<std::size_t>(m))
        return check.problem("trail %d: block of %u deltas in %zu bytes", n, m, d.size());
    // A block of fewer than 40 deltas marks the end, so 90 deltas go as 40, 40 and 10; another
    // block after the 10 is reported.
    if (check.last_block >= 0 && check.last_block < 40)
        check.problem("trail %d: a block of %d deltas was not the last", n, check.last_block);
    check.last_block = static_cast<int>(m);
    std::vector<Delta>& deltas = check.origin_data.deltas;
    // An excess block is dropped whole and the trail stays open.
    if (deltas.size() + m > check.origin_announced)
        return check.problem("trail %d: %zu deltas, %zu announced", n, deltas.size() + m, check.origin_announced);
    for (unsigned k = 0; k < m; ++k)
        deltas.push_back({static_cast<int16_t>(get16(d, 3 + 4 * k)), static_cast<int16_t>(get16(d, 5 + 4 * k))});
    // Until the announced count is reached, the unit keeps its earlier trail.
    if (deltas.size() == check.origin_announced) {
        unit.trails[n] = check.origin_data;
        check.origin_open = false;
    }
}

}  // namespace

void UploadCheck::problem(const char* format, ...) {
    char text[300];
    va_list args;
    va_start(args, format);
    // Text beyond 299 characters is cut off; the printed and the kept message are the same.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "lowrance_sim: upload check: %s\n", text);
    problems.push_back(text);
}

void prepare_upload_buffers(Unit& unit) {
    for (int n = 1; n <= unit.id.trails; ++n) {
        // A trail that already has a buffer keeps its size and contents.
        if (unit.trail_sizes.count(n)) continue;
        const uint32_t a = Unit::trail_address(n);
        unit.trail_sizes[n] = kDefaultTrailBufferSize;
        // An empty head: origin words 0, and both pointers at the first ring slot, 0x10010 for
        // trail 1.
        for (uint32_t at = a; at < a + 16; at += 4) put_be32(unit, at, at < a + 8 ? 0 : a + 16);
    }
}

std::optional<Bytes> receive_upload(UploadCheck& check, Unit& unit, uint16_t code, const Bytes& data) {
    switch (code) {
        case 0x0304: receive_waypoint(check, unit, data); break;
        case 0x0306: receive_route(check, unit, data); break;
        case 0x030A: announce_icons(check, unit, data); break;
        case 0x030B: receive_icon(check, unit, data); break;
        case 0x0009: receive_memory(check, unit, data); break;
        case 0x0314: receive_origin(check, unit, data); break;
        case 0x0315: receive_deltas(check, unit, data); break;
        // No answer tells the caller that this is not an upload command.
        default: return std::nullopt;
    }
    return empty_answer(code);
}

void finish_uploads(UploadCheck& check) {
    // A completed buffer has had its state cleared, so a head still marked here means the writes
    // stopped early.
    for (const auto& [n, state] : check.memory_trails)
        if (state.header) check.problem("trail %d: the upload ended at 0x%x, before the checksum slot", n, state.next);
    if (check.origin_open)
        check.problem("trail %d: %zu of %zu deltas arrived", check.origin_trail, check.origin_data.deltas.size(),
                      check.origin_announced);
    if (check.icons_announced >= 0 && check.icons_received != check.icons_announced)
        check.problem("%ld icons announced, %ld sent", check.icons_announced, check.icons_received);
}

}  // namespace lowrance_sim
