// Decoding of stored records back into the current record for the writers,
// and the route and track summaries the writers need before they start.
#pragma once

#include <string>

namespace tesk {

enum DecodeKind { kDecodeWaypoint = 0, kDecodeProximity = 6, kDecodeFirstRoutePoint = 8, kDecodeRoutePoint = 9 };

// Kinds 0 and 6 read store index; kinds 8 and 9 read route_line (the route
// point's stored text). shift: convert from WGS-84 to the selected datum.
void decode_record(long index, int kind, bool shift, const std::string* route_line = nullptr);
// Track point index (1-based) from memory, or the next line of the temp file.
void decode_track_point(long long index, bool shift);
// First character (T or N) of the last track record decoded.
char track_record_letter();
void count_route_points();
void count_track_segments();
// Forgets the record being decoded and the temp file line kept.
void reset_decode_state();

}  // namespace tesk
