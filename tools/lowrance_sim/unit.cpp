// Contents file, one item a line (blank lines and lines starting with # are
// skipped; numbers are decimal, or hexadecimal with 0x):
//
//   id <key> <value> ...       keys: first product protocol screentype width
//                              height waypoints icons routes route_points
//                              trails icon_symbols rotate runtime
//   waypoint <slot> <northing> <easting> <icon> <time> <name ...>
//   route <slot> <slot,slot,...|-> <name ...>
//   icon <slot> <northing> <easting> <symbol>
//   trail <n> <northing> <easting>            origin of plot trail n
//   deltas <n> <dn,de> <dn,de> ...            deltas appended to trail n
//   steps <n> <count> <dn> <de>               count equal deltas appended
//   ring <n> <size> <start>                   trail buffer of size bytes, first
//                                             delta in ring slot start (wraps)
//   memory <address> <hex bytes>              receiver memory
//   delta_block_count <m>                     every delta block announces m
//
// Times are seconds since 1992-01-01. Saving writes the same lines, and the
// host's memory writes as "memory" lines.
#include "lowrance_sim/unit.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lowrance_sim {

namespace {

// The negated byte sum, so that the bytes and their checksum add up to 0 modulo 256. For 55 81 8d
// 00 01 00 00 the sum is 0x164, its low byte 64, and the checksum 9c.
uint8_t checksum(const uint8_t* p, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<uint8_t>(-sum);
}

// Numbers in frames go low byte first; higher bits than the field holds are cut off.
void u16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Numbers in the receiver's memory go high byte first, the reverse of the frames: 0x01020304 is
// stored as 01 02 03 04. Mixing up the two families of helpers swaps the bytes.
void be32(std::map<uint32_t, uint8_t>& m, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void be16(std::map<uint32_t, uint8_t>& m, uint32_t at, uint16_t v) {
    m[at] = static_cast<uint8_t>(v >> 8);
    m[at + 1] = static_cast<uint8_t>(v);
}
// Data too short for the field reads as 0, here and in get32(), so a command without its slot
// number is taken to ask for slot 0.
unsigned get16(const Bytes& d, std::size_t at) { return d.size() >= at + 2 ? d[at] | d[at + 1] << 8 : 0; }
uint32_t get32(const Bytes& d, std::size_t at) {
    if (d.size() < at + 4) return 0;
    // The top byte is widened to unsigned before the shift, since a value of 80 or more would
    // otherwise reach the sign bit of an int.
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Always adds 13 bytes, because the fields after the name are at fixed offsets. Short names are
// padded with zeros, longer ones cut; a name of exactly 13 characters has no closing zero.
void name_field(Bytes& b, const std::string& name) {
    for (std::size_t i = 0; i < 13; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}
// The reverse of name_field(): stops at a zero, after 13 bytes or at the end of the data,
// whichever comes first.
std::string name_from(const Bytes& d, std::size_t at) {
    std::string s;
    for (std::size_t i = at; i < at + 13 && i < d.size() && d[i]; ++i) s += static_cast<char>(d[i]);
    return s;
}

// Base 0 lets strtoll choose the base from the prefix. Text that is no number gives 0.
long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

// Takes what is left of the line after the words already read, without its leading spaces. Spaces
// inside are kept, so names may have several words; no name gives an empty string.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const std::size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

// Finds the member for a key of an id line through a table of pointers to int members. An unknown
// key returns false, which makes load() refuse the line. A new int member needs an entry here and
// a place in the line that save() writes.
bool set_id(Identification& id, const std::string& key, long long v) {
    struct Field {
        const char* key;
        int Identification::*field;
    };
    static const Field fields[] = {
        {"first", &Identification::first_byte}, {"product", &Identification::product},
        {"protocol", &Identification::protocol}, {"screentype", &Identification::screentype},
        {"width", &Identification::width},       {"height", &Identification::height},
        {"waypoints", &Identification::waypoints}, {"icons", &Identification::icons},
        {"routes", &Identification::routes},     {"route_points", &Identification::route_points},
        {"trails", &Identification::trails},     {"icon_symbols", &Identification::icon_symbols},
        {"rotate", &Identification::rotate},
    };
    // Handled apart from the table, which can point only to int members.
    if (key == "runtime") {
        id.runtime = v;
        return true;
    }
    for (const Field& f : fields)
        if (key == f.key) {
            id.*f.field = static_cast<int>(v);
            return true;
        }
    return false;
}

}  // namespace

// Builds a frame: 55 81, code, data length, a zero and the header sum, then the data and its own
// sum. The login answer, code 008d with one zero byte, becomes 55 81 8d 00 01 00 00 9c 00 00.
Bytes frame(uint16_t code, const Bytes& data) {
    Bytes f{0x55, 0x81, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
            static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), 0};
    f.push_back(checksum(f.data(), 7));
    // Without data the frame ends after its eight header bytes, with no data sum; CommandReader in
    // main.cpp expects the same of the host's commands.
    if (data.empty()) return f;
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(checksum(data.data(), data.size()));
    return f;
}

// Reads the file line by line into the unit's maps and stops at the first line it cannot read.
// What earlier lines stored stays, so the unit should not be used after a false result.
// build_memory() has to follow before trails can be read from memory.
bool Unit::load(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "lowrance_sim: cannot read %s\n", path.c_str());
        return false;
    }
    int line_number = 0;
    for (std::string line; std::getline(file, line);) {
        ++line_number;
        // Files with CR LF line ends would otherwise leave the CR at the end of names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind[0] == '#') continue;
        bool ok = true;
        if (kind == "id") {
            // Sets just the keys named, so several id lines add up and the last value for a key
            // wins.
            for (std::string key, value; ok && in >> key >> value;) ok = set_id(id, key, number(value));
        } else if (kind == "waypoint") {
            std::string slot, n, e, icon, time;
            // When words are missing, the entry below is still stored, with 0 for them; ok then
            // makes load() fail at the end of this pass. The same goes for the other kinds of
            // line.
            ok = static_cast<bool>(in >> slot >> n >> e >> icon >> time);
            // A later line for the same slot replaces the earlier one.
            waypoints[static_cast<int>(number(slot))] = {static_cast<int32_t>(number(n)),
                                                         static_cast<int32_t>(number(e)), static_cast<int>(number(icon)),
                                                         static_cast<uint32_t>(number(time)), rest_of(in)};
        } else if (kind == "route") {
            std::string slot, list;
            ok = static_cast<bool>(in >> slot >> list);
            Route r;
            // A route without points needs the "-", because otherwise the first word of its name
            // would be read as the list.
            if (list != "-") {
                std::istringstream items(list);
                for (std::string item; std::getline(items, item, ',');) r.points.push_back(static_cast<int>(number(item)));
            }
            r.name = rest_of(in);
            routes[static_cast<int>(number(slot))] = r;
        } else if (kind == "icon") {
            std::string slot, n, e, symbol;
            ok = static_cast<bool>(in >> slot >> n >> e >> symbol);
            icons[static_cast<int>(number(slot))] = {static_cast<int32_t>(number(n)), static_cast<int32_t>(number(e)),
                                                     static_cast<int>(number(symbol))};
        } else if (kind == "trail") {
            std::string t, n, e;
            ok = static_cast<bool>(in >> t >> n >> e);
            // The first mention of a trail creates it, and each kind of line touches its own
            // fields only. The trail, deltas, steps and ring lines of one trail may therefore come
            // in any order, except that deltas are kept in file order.
            Trail& trail = trails[static_cast<int>(number(t))];
            trail.northing = static_cast<int32_t>(number(n));
            trail.easting = static_cast<int32_t>(number(e));
        } else if (kind == "deltas") {
            std::string t;
            ok = static_cast<bool>(in >> t);
            Trail& trail = trails[static_cast<int>(number(t))];
            for (std::string pair; in >> pair;) {
                const std::size_t comma = pair.find(',');
                // A pair without a comma ends the line as an error.
                ok = ok && comma != std::string::npos;
                if (!ok) break;
                trail.deltas.push_back({static_cast<int16_t>(number(pair.substr(0, comma))),
                                        static_cast<int16_t>(number(pair.substr(comma + 1)))});
            }
        } else if (kind == "steps") {
            std::string t, count, dn, de;
            ok = static_cast<bool>(in >> t >> count >> dn >> de);
            Trail& trail = trails[static_cast<int>(number(t))];
            // A count of 0 or less adds nothing.
            for (long long i = 0; ok && i < number(count); ++i)
                trail.deltas.push_back({static_cast<int16_t>(number(dn)), static_cast<int16_t>(number(de))});
        } else if (kind == "ring") {
            std::string t, size, start;
            ok = static_cast<bool>(in >> t >> size >> start);
            Trail& trail = trails[static_cast<int>(number(t))];
            trail.ring_size = static_cast<int>(number(size));
            trail.ring_start = static_cast<int>(number(start));
        } else if (kind == "memory") {
            std::string address, hex;
            // Two hex digits make one byte, so an odd number of them is refused. For "0x100 0a0b",
            // 0a goes to 0x100 and 0b to 0x101.
            ok = static_cast<bool>(in >> address >> hex) && hex.size() % 2 == 0;
            uint32_t at = static_cast<uint32_t>(number(address));
            for (std::size_t i = 0; ok && i < hex.size(); i += 2)
                memory[at++] = static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        } else if (kind == "delta_block_count") {
            std::string m;
            ok = static_cast<bool>(in >> m);
            delta_block_count = static_cast<int>(number(m));
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "lowrance_sim: %s:%d: cannot read \"%s\"\n", path.c_str(), line_number, line.c_str());
            return false;
        }
    }
    return true;
}

// Writes the contents in the form load() reads. Memory goes out from the map of the host's writes,
// not from the whole memory, so trail buffers laid out by build_memory() are not repeated as
// memory lines.
bool Unit::save(const std::string& path) const {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    const Identification& i = id;
    std::fprintf(out,
                 "id first %d product %d protocol %d screentype %d width %d height %d waypoints %d icons %d "
                 "routes %d route_points %d trails %d icon_symbols %d rotate %d runtime %lld\n",
                 i.first_byte, i.product, i.protocol, i.screentype, i.width, i.height, i.waypoints, i.icons, i.routes,
                 i.route_points, i.trails, i.icon_symbols, i.rotate, static_cast<long long>(i.runtime));
    for (const auto& [slot, w] : waypoints)
        std::fprintf(out, "waypoint %d %d %d %d %u %s\n", slot, w.northing, w.easting, w.icon, w.time, w.name.c_str());
    for (const auto& [slot, r] : routes) {
        std::string list;
        for (int p : r.points) {
            // An empty list is written as "-" below, the mark load() looks for.
            if (!list.empty()) list += ',';
            list += std::to_string(p);
        }
        std::fprintf(out, "route %d %s %s\n", slot, list.empty() ? "-" : list.c_str(), r.name.c_str());
    }
    for (const auto& [slot, c] : icons) std::fprintf(out, "icon %d %d %d %d\n", slot, c.northing, c.easting, c.symbol);
    for (const auto& [n, t] : trails) {
        std::fprintf(out, "trail %d %d %d\n", n, t.northing, t.easting);
        // Ten deltas go on a line, each line starting with its own "deltas" and trail number: 25
        // deltas give lines of 10, 10 and 5. The line ends after the tenth or the last delta.
        for (std::size_t k = 0; k < t.deltas.size(); ++k)
            std::fprintf(out, "%s%d,%d%s", k % 10 == 0 ? ("deltas " + std::to_string(n) + " ").c_str() : " ",
                         t.deltas[k].northing, t.deltas[k].easting,
                         k % 10 == 9 || k + 1 == t.deltas.size() ? "\n" : "");
    }
    // Memory the host wrote, as runs of consecutive bytes.
    for (auto it = written.begin(); it != written.end();) {
        // A run ends at a gap in the addresses or at 64 hex digits, which is 32 bytes: 40 bytes
        // from 0x100 become one line at 0x100 and one at 0x120. The inner loop always takes at
        // least one byte, so the outer loop moves on.
        const uint32_t start = it->first;
        uint32_t next = start;
        std::string hex;
        for (; it != written.end() && it->first == next && hex.size() < 64; ++it, ++next) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", it->second);
            hex += b;
        }
        std::fprintf(out, "memory 0x%x %s\n", start, hex.c_str());
    }
    // Output is buffered, so a full disk may show up only when the file is closed.
    return std::fclose(out) == 0;
}

// Lays out each trail as a buffer in memory: northing, easting, the address of the first delta,
// the address after the last one, then the ring of deltas from offset 16, and a checksum slot in
// the last four bytes. Run it after load(); it also fills trail_sizes, which the trail pointer
// answer reports.
void Unit::build_memory() {
    for (const auto& [n, t] : trails) {
        const uint32_t a = trail_address(n);
        // The fixed parts take 16 + 4 bytes. The ring gets one slot more than there are deltas,
        // since with every slot filled start and end would be equal, as they are for an empty
        // trail. Three deltas need 20 + 4 * 4 = 36 bytes.
        const int needed = 20 + 4 * (static_cast<int>(t.deltas.size()) + 1);
        // A ring line that asks for too little gives way to the needed size. This also keeps slots
        // at 1 or more, so the divisions by it below are sound.
        const int size = t.ring_size >= needed ? t.ring_size : needed;
        const int slots = (size - 20) / 4;
        const int start_slot = t.ring_start % slots;
        const uint32_t ring = a + 16;
        be32(memory, a, static_cast<uint32_t>(t.northing));
        be32(memory, a + 4, static_cast<uint32_t>(t.easting));
        for (std::size_t k = 0; k < t.deltas.size(); ++k) {
            // Slots wrap at the end of the ring: with 4 slots, start slot 3 and three deltas, they
            // land in slots 3, 0 and 1.
            const uint32_t at = ring + 4 * static_cast<uint32_t>((start_slot + k) % slots);
            be16(memory, at, static_cast<uint16_t>(t.deltas[k].northing));
            be16(memory, at + 2, static_cast<uint16_t>(t.deltas[k].easting));
        }
        const uint32_t start = ring + 4 * static_cast<uint32_t>(start_slot);
        // The first free slot after the last delta, as a memory address and not a slot number. In
        // the example above it is slot (3 + 3) % 4 = 2, so end is ring + 8 and lies below start,
        // which is ring + 12.
        const uint32_t end = ring + 4 * static_cast<uint32_t>((start_slot + t.deltas.size()) % slots);
        be32(memory, a + 8, start);
        be32(memory, a + 12, end);
        be32(memory, a + static_cast<uint32_t>(size) - 4, 0);  // checksum slot
        trail_sizes[n] = size;
    }
}

// Carries out one command and returns the complete answer frame, or nothing for an unknown code,
// which the host sees as silence. The answer's code is the command's with bit 0x80 set: 030E is
// answered as 038E. Each case only fills in the data; the frame is built at the end.
std::optional<Bytes> Unit::answer(uint16_t code, const Bytes& d) {
    const uint16_t reply = static_cast<uint16_t>(code | 0x80);
    Bytes out;
    switch (code) {
        case 0x000D:  // login: the unit answers with one byte of no meaning to the host
            out.push_back(0);
            break;
        case 0x030E: {
            // The order here is the layout on the line: one byte, nine 16-bit numbers, three bytes
            // and the 32-bit runtime, 26 bytes in all. Moving an entry moves every field after it.
            out.push_back(static_cast<uint8_t>(id.first_byte));
            for (int v : {id.product, id.protocol, id.screentype, id.width, id.height, id.waypoints, id.icons, id.routes,
                          id.route_points})
                u16(out, static_cast<unsigned>(v));
            out.push_back(static_cast<uint8_t>(id.trails));
            out.push_back(static_cast<uint8_t>(id.icon_symbols));
            out.push_back(static_cast<uint8_t>(id.rotate));
            u32(out, static_cast<uint32_t>(id.runtime));
            break;
        }
        case 0x0303: {
            const int slot = static_cast<int>(get16(d, 0));
            out.push_back(0);
            u16(out, static_cast<unsigned>(slot));
            const auto it = waypoints.find(slot);
            // An empty slot is answered too, with default fields and a 0 in the byte after the
            // slot number. The data is 30 bytes long either way.
            const Waypoint w = it == waypoints.end() ? Waypoint{} : it->second;
            out.push_back(it == waypoints.end() ? 0 : 1);
            out.push_back(static_cast<uint8_t>(w.icon));
            u32(out, static_cast<uint32_t>(w.northing));
            u32(out, static_cast<uint32_t>(w.easting));
            name_field(out, w.name);
            u32(out, w.time);
            break;
        }
        case 0x0305: {
            const int slot = static_cast<int>(get16(d, 0));
            out.push_back(0);
            u16(out, static_cast<unsigned>(slot));
            const auto it = routes.find(slot);
            const Route r = it == routes.end() ? Route{} : it->second;
            // The point count comes before the name and the points after it, so the data is 17
            // bytes plus two for each point. An unused slot gives a count of 0.
            out.push_back(static_cast<uint8_t>(r.points.size()));
            name_field(out, r.name);
            for (int p : r.points) u16(out, static_cast<unsigned>(p));
            break;
        }
        case 0x0307: {  // trail pointer: two bytes of no meaning to the host, address, size
            // The host counts trails from 0, the unit's maps from 1: a data byte of 0 means trail
            // 1, and so does a command without data. The answer sends back the host's number. The
            // two other trail commands do the same.
            const int n = d.empty() ? 1 : d[0] + 1;
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n - 1));
            u32(out, trail_address(n));
            // A trail that is not laid out in memory is announced with size 0. Testing count()
            // first keeps the lookup from adding an entry for it.
            u16(out, static_cast<unsigned>(trail_sizes.count(n) ? trail_sizes[n] : 0));
            break;
        }
        case 0x0308: {
            out.push_back(0);
            // The number of icons held, whatever slots they are in.
            u16(out, static_cast<unsigned>(icons.size()));
            break;
        }
        case 0x0309: {
            const int slot = static_cast<int>(get16(d, 0));
            out.push_back(0);
            u16(out, static_cast<unsigned>(slot));
            const auto it = icons.find(slot);
            // An empty slot is answered with default fields, in the same 12 bytes as a used one.
            const Icon c = it == icons.end() ? Icon{} : it->second;
            u32(out, static_cast<uint32_t>(c.northing));
            u32(out, static_cast<uint32_t>(c.easting));
            out.push_back(static_cast<uint8_t>(c.symbol));
            break;
        }
        case 0x0008: {  // memory read: one byte of no meaning, then the bytes
            const uint32_t address = get32(d, 0);
            const unsigned count = get16(d, 4);
            out.push_back(0);
            for (unsigned k = 0; k < count; ++k) {
                // Bytes never set read as 0. Using find() instead of [] keeps reads from adding
                // entries to the memory map.
                const auto it = memory.find(address + k);
                out.push_back(it == memory.end() ? 0 : it->second);
            }
            break;
        }
        case 0x0009: {  // memory write
            const uint32_t address = get32(d, 0);
            // The first four bytes are the address, the rest the bytes to store. Each goes into
            // both maps: memory, so that later reads return it, and written, so that save() can
            // write it out.
            for (std::size_t k = 4; k < d.size(); ++k) {
                memory[address + static_cast<uint32_t>(k - 4)] = d[k];
                written[address + static_cast<uint32_t>(k - 4)] = d[k];
            }
            break;
        }
        case 0x0312: {  // trail header: two bytes of no meaning, origin, delta count
            const int n = d.empty() ? 1 : d[0] + 1;
            const auto it = trails.find(n);
            const Trail t = it == trails.end() ? Trail{} : it->second;
            // Asking for the header rewinds the trail, so the delta blocks that follow start again
            // from its first delta.
            delta_cursor[n] = 0;
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n - 1));
            u32(out, static_cast<uint32_t>(t.northing));
            u32(out, static_cast<uint32_t>(t.easting));
            u16(out, static_cast<unsigned>(t.deltas.size()));
            break;
        }
        case 0x0313: {  // the next block of deltas, in order
            const int n = d.empty() ? 1 : d[0] + 1;
            const unsigned asked = get16(d, 1);
            const auto it = trails.find(n);
            std::vector<Delta> block;
            // A reference, so the position carries over to the next command. For a trail of 25
            // deltas asked for 10 at a time, the blocks hold 10, 10, 5 and then 0.
            std::size_t& cursor = delta_cursor[n];
            if (it != trails.end())
                for (unsigned k = 0; k < asked && cursor < it->second.deltas.size(); ++k)
                    block.push_back(it->second.deltas[cursor++]);
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n - 1));
            // A count of 0 or more from the contents file replaces the real one in the
            // announcement only: set to 5, a block of two deltas announces 5 and still carries
            // two.
            u16(out, static_cast<unsigned>(delta_block_count >= 0 ? delta_block_count : static_cast<int>(block.size())));
            for (const Delta& x : block) {
                u16(out, static_cast<uint16_t>(x.northing));
                u16(out, static_cast<uint16_t>(x.easting));
            }
            break;
        }
        case 0x0304: {  // a waypoint written by the host (the answer's layout without its first byte)
            // The fields are the slot at 0, icon at 3, northing at 4, easting at 8, 13 bytes of
            // name at 12 and the time at 25, which makes 29 bytes. Shorter data stores nothing but
            // is still answered.
            if (d.size() >= 29)
                waypoints[static_cast<int>(get16(d, 0))] = {static_cast<int32_t>(get32(d, 4)),
                                                           static_cast<int32_t>(get32(d, 8)), d[3], get32(d, 25),
                                                           name_from(d, 12)};
            break;
        }
        case 0x0306: {  // a route written by the host
            if (d.size() >= 16) {
                Route r;
                r.name = name_from(d, 3);
                // The points start at 16, after slot, count and name. Reading stops at the
                // announced count or at the end of the data: a count of 3 in 20 bytes gives two
                // points, since the third would need bytes 20 and 21.
                for (std::size_t k = 0; k < d[2] && 16 + 2 * k + 1 < d.size(); ++k)
                    r.points.push_back(static_cast<int>(get16(d, 16 + 2 * k)));
                routes[static_cast<int>(get16(d, 0))] = r;
            }
            break;
        }
        case 0x030B: {  // an icon written by the host
            // Slot at 0, northing at 2, easting at 6 and the symbol at 10, so 11 bytes are the
            // least that can be stored.
            if (d.size() >= 11)
                icons[static_cast<int>(get16(d, 0))] = {static_cast<int32_t>(get32(d, 2)),
                                                       static_cast<int32_t>(get32(d, 6)), d[10]};
            break;
        }
        case 0x0302:
        case 0x030A:
        case 0x0314:
        case 0x0315: break;  // answered without data
        default: return std::nullopt;
    }
    // The write commands leave out empty, so their answer is a bare eight-byte header.
    return frame(reply, out);
}

}  // namespace lowrance_sim
