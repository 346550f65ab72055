/*
 * Simplifies a line by splitting intervals at their farthest point, the worst one first, until the
 * tolerance or the point limit is met. The ends of each part are kept first, then one heap holds
 * the intervals of all parts, so a point budget goes wherever the line deviates most. A split
 * replaces one interval with at most two, each measured against its own new path.
 */
#include "filters/simplify.h"

#include <queue>

namespace tesk {

namespace {

struct Interval {
    std::size_t first, last;  // kept ends
    std::size_t farthest;     // the point between them furthest from the chord
    double error;             // its distance
    bool operator<(const Interval& other) const { return error < other.error; }
};

// Comparing keys spares an arcsine per point; just the winner becomes metres. The error is -1 if
// no point was picked.
Interval measure(const std::vector<Vec3>& points, std::size_t first, std::size_t last) {
    const PathDistance path(points[first], points[last]);
    double worst = -1;
    std::size_t farthest = first;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double key = path.key(points[i]);
        if (key > worst) {
            worst = key;
            farthest = i;
        }
    }
    return {first, last, farthest, worst < 0 ? -1 : PathDistance::distance(worst)};
}

}  // namespace

void simplify_line(const std::vector<Vec3>& points, const std::vector<bool>& breaks, double tolerance,
                   std::size_t max_points, std::vector<bool>& keep) {
    const std::size_t n = points.size();
    keep.assign(n, false);
    std::priority_queue<Interval> heap;
    std::size_t kept = 0;
    std::size_t part_start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || (i > part_start && breaks[i])) {
            const std::size_t part_end = i - 1;
            // In a part of one point both ends are the same index; testing keep counts it once.
            if (!keep[part_start]) keep[part_start] = true, ++kept;
            if (!keep[part_end]) keep[part_end] = true, ++kept;
            if (part_end > part_start + 1) heap.push(measure(points, part_start, part_end));
            part_start = i;
        }
    }
    while (!heap.empty()) {
        const Interval top = heap.top();
        // The top has the largest error, so when it is within tolerance the whole heap is.
        if (max_points ? kept >= max_points : top.error <= tolerance) break;
        heap.pop();
        if (top.error < 0) continue;
        keep[top.farthest] = true;
        ++kept;
        if (top.farthest > top.first + 1) heap.push(measure(points, top.first, top.farthest));
        if (top.last > top.farthest + 1) heap.push(measure(points, top.farthest, top.last));
    }
}

}  // namespace tesk
