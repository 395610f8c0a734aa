// The value scale of a plot pane: a range with round limits and steps around the values
// shown, as an operator reads a scale. It changes only when the values leave it or a
// rounder scale fits them, so that a pane whose values move within it keeps its labels.
#pragma once

namespace plot {

struct Scale {
    double min = 0;
    double max = 0;
    int ticks = 0;  // labelled values, both limits included
    bool operator==(const Scale &) const = default;
};

// Round limits around [low, high] (low <= high) with about `ticks` labelled values, each
// step 1, 2 or 5 times a power of ten. A range of nothing is widened to one step.
Scale NiceScale(double low, double high, int ticks = 5);

}  // namespace plot
