// The filters: operations on the waypoints, routes and tracks of the store
// between reading and the store's cleaning, applied in the order of the
// command line. Each filter is one row of the table in filters.cpp (its
// option name and how it reads its argument) and one stage of the chain the
// stored points pass through.
#pragma once

#include <string>
#include <string_view>

namespace tesk {

struct CurrentRecord;
struct Stores;

// Queues the filter of long option name with its argument. Returns nullptr
// when the argument was taken, else the form that was expected.
const char* queue_filter(std::string_view name, const std::string& argument);
// --stats: the statistics are printed after the filters.
void request_statistics();
bool statistics_requested();
bool filters_queued();

// Runs the queued filters over the whole store.
void apply_filters(CurrentRecord& current, Stores& stores);
// Prints the statistics on the standard output when --stats asked for them.
void print_requested_statistics(Stores& stores);

// Forgets the queued filters (start of a run, tests).

}  // namespace tesk
