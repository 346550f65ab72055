// The route store: any number of routes, each of any length. A route keeps
// the number it was read under; its points are encoded route-point records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tesk {

// The highest route number a file can give; higher ones are read as this.
inline constexpr int kHighestRouteNumber = 999999;

// One route. Point i (from 1) is points[i - 1]; an empty text is a free slot,
// as readers that are given point numbers may leave gaps.
struct StoredRoute {
    int number = 0;
    std::vector<std::string> points;

    long slots() const { return static_cast<long>(points.size()); }
    // Point `index` (from 1); an empty text for a free slot or one beyond the last.
    const std::string& point(long index) const;
    // The occupied slots.
    long point_count() const;
};

// Every stored route, in ascending route number.
class RouteTable {
public:
    using const_iterator = std::vector<StoredRoute>::const_iterator;
    const_iterator begin() const { return routes_.begin(); }
    const_iterator end() const { return routes_.end(); }
    bool has_points() const;
    // Route `number`, or null when none is stored under it.
    const StoredRoute* find(int number) const;
    // Point `index` (from 1) of route `number`; an empty text when there is none.
    const std::string& point(int number, long index) const;
    // Stores text as point `index` (from 1) of route `number`, which is made
    // when new.
    void set_point(int number, long index, std::string text);
    // Forgets the points of route `number` after point `keep`.
    void keep_first_points(int number, long keep);
    // The highest number of a route with a point; -1 when there is none.
    int highest_number() const;
    // Hands every route over, leaving the table empty.
    std::vector<StoredRoute> take();

private:
    StoredRoute& route(int number);
    std::vector<StoredRoute> routes_;
    std::size_t last_ = 0;  // the route used last: points come route by route
};

}  // namespace tesk
