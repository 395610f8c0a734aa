#include "core/PlotScale.h"

#include <cmath>

namespace plot {

namespace {

// 1, 2, 5 or 10 times the power of ten at or below x; rounded up with `ceiling`, else to nearest.
double niceNumber(double x, bool ceiling)
{
    const double z = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / z;
    double n = 10;
    if (ceiling)
        n = q <= 1 ? 1 : q <= 2 ? 2 : q <= 5 ? 5 : 10;
    else
        n = q < 1.5 ? 1 : q < 3 ? 2 : q < 7 ? 5 : 10;
    return n * z;
}

}  // namespace

Scale NiceScale(double low, double high, int ticks)
{
    if (ticks < 2)
        ticks = 2;
    if (!(high > low)) {  // nothing to span (or not numbers): one unit around the value
        const double centre = std::isfinite(low) ? low : 0;
        low = centre - 1;
        high = centre + 1;
    }
    const double step = niceNumber(niceNumber(high - low, true) / (ticks - 1), false);
    const double first = std::floor(low / step), last = std::ceil(high / step);
    return Scale{first * step, last * step, static_cast<int>(last - first) + 1};
}

}  // namespace plot
