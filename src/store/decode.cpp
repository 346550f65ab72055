/*
 * Definitions with empty bodies: a call returns at once, changing nothing.
 */
#include "store/decode.h"

namespace tesk {

void decode_record(long, int, bool, const std::string*) {}
void decode_track_point(long long, bool) {}
void count_route_points() {}
void count_track_segments() {}

}  // namespace tesk
