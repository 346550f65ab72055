#include "store/route_parts.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/run_state.h"
#include "store/extras.h"
#include "store/stores.h"

namespace tesk {

namespace {

// Where the identity part of a route-point record ends: the ';' before its
// date field (the last one before the '!').
std::size_t date_field_start(const std::string& record) {
    const std::size_t bang = std::min(record.find('!'), record.size());
    const std::size_t semicolon = bang == 0 ? std::string::npos : record.rfind(';', bang - 1);
    return semicolon == std::string::npos ? bang : semicolon;
}

// The route name a first point carries: the field after its ident and
// comment (and after the format number of the record letters that have one).
std::string route_name_of(const std::string& record) {
    const std::size_t end = date_field_start(record);
    std::size_t at = 0;
    const bool numbered = record.empty() || record[0] == 'W' || record[0] == 'T' || record[0] == 'P';
    for (int skip = numbered ? 4 : 3; skip > 0; --skip) {
        at = record.find(';', at);
        if (at == std::string::npos || at >= end) return {};
        ++at;
    }
    const std::size_t name_end = record.find(';', at);
    return name_end == std::string::npos || name_end > end ? record.substr(at, end - at)
                                                           : record.substr(at, name_end - at);
}

// The name of part `part` (from 2) of a route, within `width` characters.
std::string part_name(const std::string& name, long part, std::size_t width) {
    const std::string suffix = " (" + std::to_string(part) + ")";
    std::string base = name;
    if (width > 0 && base.size() + suffix.size() > width)
        base.resize(width > suffix.size() ? width - suffix.size() : 0);
    return base + suffix;
}

// Makes a later point of a route the first point of a route named `name`:
// its identity gets the route name, and its extras the route's own.
void make_first_point(std::string& record, const std::string& name, const RecordExtras& route_extras) {
    RecordExtras extras;
    take_extras(record, extras);
    record.insert(date_field_start(record), ";" + name);
    if (!route_extras.group_name.empty()) extras.group_name = name;
    if (extras.group_description.empty()) extras.group_description = route_extras.group_description;
    if (extras.group_type.empty()) extras.group_type = route_extras.group_type;
    append_extras(record, extras);
}

}  // namespace

std::vector<StoredRoute> routes_within(const RouteLimits& limits, std::string_view output_name) {
    std::vector<StoredRoute> out;
    int previous = -1;
    long left_out = 0;
    int first_left_out = -1;
    std::string first_left_out_name;
    const std::string output(output_name);
    for (const StoredRoute& route : stores.routes) {
        const long count = route.point_count();
        if (count == 0) continue;
        const bool split = limits.points > 0 && count > limits.points;
        const long parts = split ? (count + limits.points - 1) / limits.points : 1;
        const std::string name = route_name_of(route.point(1));
        RecordExtras route_extras;
        if (split) {
            std::string first = route.point(1);
            take_extras(first, route_extras);
        }
        const int first_number = std::max(route.number, previous + 1);
        const long last_number = first_number + parts - 1;
        if (limits.highest_number >= 0 && last_number > limits.highest_number) {
            if (left_out++ == 0) {
                first_left_out = route.number;
                first_left_out_name = name;
            }
            previous = static_cast<int>(std::min<long>(last_number, limits.highest_number));
            continue;
        }
        previous = static_cast<int>(last_number);
        if (!split) {
            out.push_back(route);
            out.back().number = first_number;
            continue;
        }
        std::fprintf(stderr, "Route %d \"%s\" has %ld points, more than the %ld a route holds in %s: written as routes %d to %ld\n",
                     route.number, name.c_str(), count, limits.points, output.c_str(), first_number, last_number);
        long part = 0;
        for (const std::string& point : route.points) {
            if (point.empty()) continue;
            if (part == 0 || static_cast<long>(out.back().points.size()) == limits.points) {
                ++part;
                out.push_back(StoredRoute{first_number + static_cast<int>(part - 1), {}});
                out.back().points.reserve(static_cast<std::size_t>(limits.points));
                out.back().points.push_back(point);
                // A part begins with the route's own first point only once.
                if (&point != &route.points.front())
                    make_first_point(out.back().points.back(), part > 1 ? part_name(name, part, limits.name_width) : name,
                                     route_extras);
                continue;
            }
            out.back().points.push_back(point);
        }
    }
    if (left_out > 0) {
        std::fprintf(stderr, "%ld route%s from route %d \"%s\" on not written to %s: it holds route numbers up to %d\n",
                     left_out, left_out == 1 ? "" : "s", first_left_out, first_left_out_name.c_str(), output.c_str(),
                     limits.highest_number);
        run.write_failed = true;
    }
    return out;
}

}  // namespace tesk
