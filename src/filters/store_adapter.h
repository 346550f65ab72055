// Between the filters' points and today's store: the only place that knows
// how the store encodes a record. Reading decodes each stored record into a
// FilterPoint; writing patches the record it came from, so that every field
// no filter changed keeps its text exactly.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "filters/point.h"
#include "store/record.h"
#include "store/stores.h"

namespace tesk {

struct CurrentRecord;
struct Stores;

// Receives the points of a traversal, one at a time, then finish().
class PointSink {
public:
    virtual ~PointSink() = default;
    // The point may be changed or moved from by the sink.
    virtual void put(FilterPoint& point) = 0;
    virtual void finish() = 0;
};

// A record's date text ("Www Mmm DD hh:mm:ss YYYY", UTC) as seconds since
// 1970, and back. False when the text is no such date.
bool parse_record_time(std::string_view text, int64_t& time);
std::string record_time_text(int64_t time);

// Decoders of one stored record; false when the text is no such record.
bool decode_track_text(std::string_view text, FilterPoint& point);
bool decode_waypoint_text(std::string_view text, FilterPoint& point);
bool decode_route_text(std::string_view text, bool first_of_route, FilterPoint& point);
// The stored text of a point as its kind; a route point carries the route
// name when first_of_route.
void encode_point(CurrentRecord& current, Stores& stores, const FilterPoint& point, bool first_of_route,
                  std::string& out);

// Every stored route point (route by route, in the order of the route
// numbers), track point (in order) and waypoint goes to sink, then finish().
void read_store(Stores& stores, PointSink& sink);

class StoreSink;
// The same traversal, but the stores are emptied first and refilled with
// what reaches end, the last sink of the chain that begins with first.
void rebuild_store(Stores& stores, PointSink& first, StoreSink& end);

// The end of a filter chain: stores what reaches it, with the limits and
// messages of the store.
class StoreSink final : public PointSink {
public:
    // current is the record each point is encoded through.
    StoreSink(CurrentRecord& record, Stores& run_stores) : current(record), stores(run_stores) {}
    void put(FilterPoint& point) override;
    void finish() override {}

private:
    friend void rebuild_store(Stores& stores, PointSink& first, StoreSink& end);
    CurrentRecord& current;
    Stores& stores;
    std::set<int> original_route_numbers_;  // numbers in use before the filters
    std::set<int> taken_;
    int route_ = -1;
    int index_ = 0;
    bool first_track_point_ = true;
    std::string text_;
};

}  // namespace tesk
