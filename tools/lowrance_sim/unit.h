// The contents of a simulated Lowrance/Eagle unit and its answers to the
// host's commands. The contents come from a small text file (see unit.cpp for
// its lines) and can be saved back in the same form, with what the host wrote.
//
// Everything the unit holds is here and every command is one case of answer():
// uploads store what they receive (waypoints, routes, icons, memory writes) and
// save() writes it out. Display pictures (the screen capture reads them from
// receiver memory after the display parameters) belong in `memory` too, loaded
// with "memory" lines, with a case for the display parameters in answer().
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lowrance_sim {

using Bytes = std::vector<uint8_t>;

struct Identification {
    int first_byte = 0;  // the byte before the product number; the host ignores it
    int product = 6;
    int protocol = 0;    // 0: plot trails are read from the unit's memory
    int screentype = 1;
    int width = 160;
    int height = 160;
    int waypoints = 100;
    int icons = 10;
    int routes = 10;
    int route_points = 30;
    int trails = 2;
    int icon_symbols = 30;
    int rotate = 0;
    int64_t runtime = 0;
};

struct Waypoint {
    int32_t northing = 0, easting = 0;
    int icon = 0;
    uint32_t time = 0;
    std::string name;
};

struct Route {
    std::vector<int> points;  // waypoint slots
    std::string name;
};

struct Icon {
    int32_t northing = 0, easting = 0;
    int symbol = 0;
};

struct Delta {
    int16_t northing = 0, easting = 0;
};

struct Trail {
    int32_t northing = 0, easting = 0;  // origin
    std::vector<Delta> deltas;
    // The trail buffer in memory: its size in bytes (0: just large enough)
    // and the ring slot of the first delta, so that a ring can be wrapped.
    int ring_size = 0;
    int ring_start = 0;
};

struct Unit {
    Identification id;
    std::map<int, Waypoint> waypoints;  // by 0-based slot
    std::map<int, Route> routes;
    std::map<int, Icon> icons;
    std::map<int, Trail> trails;        // by trail number 1, 2, ...
    std::map<uint32_t, uint8_t> memory; // receiver memory; unset bytes read as 0
    std::map<uint32_t, uint8_t> written;  // memory bytes the host wrote
    int delta_block_count = -1;  // announced count of every delta block; -1: the true one
    std::map<int, std::size_t> delta_cursor;  // next delta handed out per trail
    std::map<int, int> trail_sizes;           // trail buffer sizes laid out by build_memory

    // Reads the contents file; false with a message on the error stream.
    bool load(const std::string& path);
    bool save(const std::string& path) const;
    // Lays the trails out in memory (protocol version 0).
    void build_memory();
    // The answer frame to a command, or nothing (a command the unit ignores).
    std::optional<Bytes> answer(uint16_t code, const Bytes& data);

    static uint32_t trail_address(int trail) { return 0x00010000u * static_cast<uint32_t>(trail); }
};

// A frame in the link's layout: header, and data with its sum when there is data.
Bytes frame(uint16_t code, const Bytes& data);

}  // namespace lowrance_sim
