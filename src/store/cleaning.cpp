#include "store/cleaning.h"

namespace tesk {

void sort_and_dedupe(std::vector<std::string>&) {}
void clean_proximity() {}
void prune_route_waypoints() {}

}  // namespace tesk
