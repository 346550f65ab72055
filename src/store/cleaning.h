// Tidying of the store between reading and writing.
#pragma once

#include <string>
#include <vector>

namespace tesk {

// Sorts a store by ident and removes records whose ident repeats.
void sort_and_dedupe(std::vector<std::string>& store);
// Proximity waypoints take the identity of the waypoint at their position.
void clean_proximity();
// Waypoints that are also route points leave the waypoint store.
void prune_route_waypoints();

}  // namespace tesk
