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

// A route's name as a message names it after its number: blank, then in quotes.
std::string quoted(const std::string& name) { return name.empty() ? std::string() : " \"" + name + "\""; }

// The name of part `part` (from 2) of a route, within `width` characters.
std::string part_name(const std::string& name, long part, std::size_t width) {
    const std::string suffix = (name.empty() ? "(" : " (") + std::to_string(part) + ")";
    std::size_t keep = name.size();
    if (width > 0 && keep + suffix.size() > width) {
        keep = width > suffix.size() ? width - suffix.size() : 0;
        // Never in the middle of a character.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    return name.substr(0, keep) + suffix;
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

namespace {

// What becomes of one stored route: how many parts, and the number of the first.
struct RoutePlan {
    const StoredRoute* route;
    long count;
    long parts;
    std::string name;
    long first;
};

// Appends the parts of a route too long for the output to out.
void split_route(const RoutePlan& plan, long points, std::size_t name_width, std::vector<StoredRoute>& out) {
    const StoredRoute& route = *plan.route;
    RecordExtras route_extras;
    std::string first = route.point(1);
    take_extras(first, route_extras);
    long part = 0;
    for (const std::string& point : route.points) {
        if (point.empty()) continue;
        if (part == 0 || static_cast<long>(out.back().points.size()) == points) {
            ++part;
            out.push_back(StoredRoute{static_cast<int>(plan.first + part - 1), {}});
            out.back().points.reserve(static_cast<std::size_t>(std::min(points, plan.count)));
            out.back().points.push_back(point);
            // A part begins with the route's own first point only once.
            if (&point != &route.points.front()) {
                const std::string name = part > 1 ? part_name(plan.name, part, name_width) : plan.name;
                make_first_point(out.back().points.back(), name, route_extras);
            }
            continue;
        }
        out.back().points.push_back(point);
    }
}

}  // namespace

std::vector<StoredRoute> routes_within(Stores& stores, const RouteLimits& limits, std::string_view output_name) {
    const std::string output(output_name);
    // Each route takes the numbers from its own (or after the previous route's) on.
    std::vector<RoutePlan> plans;
    long previous = -1;
    for (const StoredRoute& route : stores.routes) {
        const long count = route.point_count();
        if (count == 0 || route.number < limits.lowest_number) continue;
        const long parts = limits.points > 0 && count > limits.points ? (count + limits.points - 1) / limits.points : 1;
        const long first = std::max<long>(route.number, previous + 1);
        plans.push_back(RoutePlan{&route, count, parts, route_name_of(route.point(1)), first});
        previous = first + parts - 1;
    }
    // Routes that would pass the highest number the output holds move down,
    // as far as they must and in order; when not all of them fit below it,
    // the routes from the first that does not are left out.
    const long highest = limits.highest_number;
    long renumbered = 0;
    const RoutePlan* first_renumbered = nullptr;
    long first_renumbered_from = 0;
    if (highest >= 0 && previous > highest) {
        std::size_t kept = 0;
        const long room = highest - limits.lowest_number + 1;
        for (long numbers = 0; kept < plans.size() && numbers + plans[kept].parts <= room; ++kept)
            numbers += plans[kept].parts;
        for (std::size_t i = kept; i < plans.size(); ++i) plans[i].first = highest + 1;
        long ceiling = highest + 1;
        for (auto plan = plans.rbegin() + static_cast<long>(plans.size() - kept); plan != plans.rend(); ++plan) {
            const long first = std::min(plan->first, ceiling - plan->parts);
            if (first != plan->first) {
                ++renumbered;
                first_renumbered = &*plan;
                first_renumbered_from = plan->route->number;
            }
            plan->first = ceiling = first;
        }
    }
    std::vector<StoredRoute> out;
    long left_out = 0;
    const RoutePlan* first_left_out = nullptr;
    for (const RoutePlan& plan : plans) {
        const long last = plan.first + plan.parts - 1;
        if (highest >= 0 && last > highest) {
            if (left_out++ == 0) first_left_out = &plan;
            continue;
        }
        if (plan.parts == 1) {
            out.push_back(*plan.route);
            out.back().number = static_cast<int>(plan.first);
            continue;
        }
        std::fprintf(stderr,
                     "Route %d%s has %ld points, more than the %ld a route holds in %s: written as routes %ld to %ld\n",
                     plan.route->number, quoted(plan.name).c_str(), plan.count, limits.points, output.c_str(),
                     plan.first, last);
        split_route(plan, limits.points, limits.name_width, out);
    }
    if (renumbered > 0)
        std::fprintf(stderr,
                     "%ld route%s renumbered to fit %s, which holds route numbers up to %ld: route %ld%s is route %ld "
                     "there\n",
                     renumbered, renumbered == 1 ? "" : "s", output.c_str(), highest, first_renumbered_from,
                     quoted(first_renumbered->name).c_str(), first_renumbered->first);
    if (left_out > 0) {
        std::fprintf(stderr, "%ld route%s from route %d%s on not written to %s: it holds route numbers up to %ld\n",
                     left_out, left_out == 1 ? "" : "s", first_left_out->route->number,
                     quoted(first_left_out->name).c_str(), output.c_str(), highest);
        run.write_failed = true;
    }
    return out;
}

}  // namespace tesk
