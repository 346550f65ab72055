// Tidying of the store between reading and writing.
#pragma once

#include <string>
#include <vector>

namespace tesk {

struct Stores;

// Sorts a store by ident and removes every record that is the same point as
// one before it (same full name, within a metre), which takes over what the
// removed one held and it lacked. Records that share a name at different
// places all stay.
void sort_and_dedupe(std::vector<std::string>& store);
// One message line when records of the store share a full name: how many,
// of what ("waypoints") and the first such name.
void report_shared_names(const std::vector<std::string>& store, const char* what);
// Proximity waypoints take the identity of the waypoint at their position.
void clean_proximity(Stores& stores);
// Waypoints that are also route points (same full name, within a metre)
// leave the waypoint store; the route point takes over what it lacked.
void prune_route_waypoints(Stores& stores);

}  // namespace tesk
