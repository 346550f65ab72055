// Douglas-Peucker line simplification on the ellipsoid.
#pragma once

#include <cstddef>
#include <vector>

#include "filters/geometry.h"

namespace tesk {

// Marks in keep which points of a line to keep. breaks[i] set: point i begins
// a new part of the line (a track segment); the first and last point of
// every part are always kept. With max_points 0 the line is simplified until
// no dropped point lies further than tolerance metres from the kept line;
// otherwise until at most max_points remain (never fewer than the part ends).
// The intervals with the largest error are split first (a heap of them), so a
// line of n points takes O(n log n) on tracks of ordinary shape.
void simplify_line(const std::vector<Vec3>& points, const std::vector<bool>& breaks, double tolerance,
                   std::size_t max_points, std::vector<bool>& keep);

}  // namespace tesk
