/*
 * Keeps the routes in a vector sorted by number, so that lookups are binary searches and iteration
 * runs in ascending order. Writes go through route(), which inserts a missing entry in its place;
 * reads go through find(), which never creates one. A missing point comes back as a reference to
 * one shared empty string.
 */
#include "store/routes.h"

#include <algorithm>


namespace tesk {

namespace {
const std::string kNoPoint;
}  // namespace

const std::string& StoredRoute::point(long index) const {
    return index >= 1 && index <= slots() ? points[static_cast<std::size_t>(index - 1)] : kNoPoint;
}

long StoredRoute::point_count() const {
    return static_cast<long>(
        std::count_if(points.begin(), points.end(), [](const std::string& p) { return !p.empty(); }));
}

bool RouteTable::has_points() const {
    return std::any_of(routes_.begin(), routes_.end(), [](const StoredRoute& r) { return r.point_count() > 0; });
}

const StoredRoute* RouteTable::find(int number) const {
    const auto at = std::lower_bound(routes_.begin(), routes_.end(), number,
                                     [](const StoredRoute& r, int n) { return r.number < n; });
    return at != routes_.end() && at->number == number ? &*at : nullptr;
}

const std::string& RouteTable::point(int number, long index) const {
    const StoredRoute* r = find(number);
    return r ? r->point(index) : kNoPoint;
}

StoredRoute& RouteTable::route(int number) {
    // The bounds check covers an empty table, where last_ is 0 but no entry exists.
    if (last_ < routes_.size() && routes_[last_].number == number) return routes_[last_];
    const auto at = std::lower_bound(routes_.begin(), routes_.end(), number,
                                     [](const StoredRoute& r, int n) { return r.number < n; });
    // Kept as an index because the insert below may invalidate at; the new entry lands at this
    // same index.
    last_ = static_cast<std::size_t>(at - routes_.begin());
    if (at == routes_.end() || at->number != number) routes_.insert(at, StoredRoute{number, {}});
    return routes_[last_];
}

void RouteTable::set_point(int number, long index, std::string text) {
    if (index < 1) return;
    StoredRoute& r = route(number);
    // Skipped slots become empty texts: index 5 on a route of 2 slots leaves 3 and 4 free.
    if (index > r.slots()) r.points.resize(static_cast<std::size_t>(index));
    r.points[static_cast<std::size_t>(index - 1)] = std::move(text);
}

void RouteTable::keep_first_points(int number, long keep) {
    StoredRoute& r = route(number);
    if (r.slots() > keep) r.points.resize(static_cast<std::size_t>(keep < 0 ? 0 : keep));
}

int RouteTable::highest_number() const {
    for (auto r = routes_.rbegin(); r != routes_.rend(); ++r)
        if (r->point_count() > 0) return r->number;
    return -1;
}

std::vector<StoredRoute> RouteTable::take() {
    last_ = 0;
    return std::move(routes_);
}

}  // namespace tesk
