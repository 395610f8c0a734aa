// Fewer points for a plotted line that looks the same: the points a line can go without
// while staying within a given distance (in pixels) of every point it leaves out. A motor
// at rest or at constant speed gives long straight runs of samples; drawing them as one
// segment costs the chart a fraction of the work, and the eye sees no difference.
// Header-only, so that the chart module can use it without the rest of the core.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace plot {

struct Pixel {
    double x = 0;
    double y = 0;
};

// Indices, in order, of the points to keep from a line drawn left to right: the first, the
// last, and those between that are needed so that every point left out lies within
// `tolerance` (vertically, so at most that far in any direction) of the segment drawn past
// it. One pass: from each kept point the segment is stretched over the following points
// for as long as one slope still passes within the tolerance of all the points it covers
// (not always the fewest points, but never a point too far). A point whose x does not grow
// past the one before it is kept.
inline std::vector<std::size_t> KeptPoints(const std::vector<Pixel> &points, double tolerance)
{
    const std::size_t n = points.size();
    std::vector<std::size_t> kept;
    if (n == 0)
        return kept;
    kept.push_back(0);
    std::size_t anchor = 0;
    // Slopes from the anchor that pass within the tolerance of every point since it.
    double low = -HUGE_VAL, high = HUGE_VAL;
    for (std::size_t i = 1; i < n; ++i) {
        const Pixel &a = points[anchor], &p = points[i];
        const double dx = p.x - a.x;
        if (!(p.x > points[i - 1].x)) {
            // Not further right: keep the point before it and this one.
            if (kept.back() != i - 1)
                kept.push_back(i - 1);
            kept.push_back(i);
            anchor = i;
            low = -HUGE_VAL;
            high = HUGE_VAL;
            continue;
        }
        const double slope = (p.y - a.y) / dx;
        if (slope < low || slope > high) {
            // The segment cannot reach this point: it ends at the one before, which
            // becomes the start of the next.
            kept.push_back(i - 1);
            anchor = i - 1;
            const Pixel &b = points[anchor];
            low = (p.y - tolerance - b.y) / (p.x - b.x);
            high = (p.y + tolerance - b.y) / (p.x - b.x);
            continue;
        }
        low = std::max(low, (p.y - tolerance - a.y) / dx);
        high = std::min(high, (p.y + tolerance - a.y) / dx);
    }
    if (kept.back() != n - 1)
        kept.push_back(n - 1);
    return kept;
}

}  // namespace plot
