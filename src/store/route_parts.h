// Routes as an output with limits on their length and numbers takes them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "store/routes.h"

namespace tesk {

struct Stores;

// What one output holds of routes; 0 (or -1 for the number) means no limit.
struct RouteLimits {
    long points = 0;              // points a route holds
    int highest_number = -1;      // highest route number it can write
    std::size_t name_width = 0;   // characters of a route name it keeps
    int lowest_number = 0;        // routes below it are not for this output
};

// The routes as an output with these limits gets them. A route longer than
// limits.points is split into consecutive routes of at most that many points:
// the later parts are named after the route with " (2)", " (3)" and so on
// (cut to name_width), their first points carry that name, and a message on
// the standard error stream names the route and what became of it. Parts
// take the numbers after their route's, and the routes after them move up
// as far as they must to keep their order. Routes whose number would pass
// limits.highest_number move down (not below limits.lowest_number) as far as
// they must, with a message; those that still do not fit are left out with
// a message, and the output counts as not written completely. Routes
// numbered below limits.lowest_number are not in the result (the caller
// reports them). Without limits, or when everything fits, the
// routes are the stored ones, unchanged.
std::vector<StoredRoute> routes_within(Stores& stores, const RouteLimits& limits, std::string_view output_name);

}  // namespace tesk
