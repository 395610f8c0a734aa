/*
 * Keeps timed axis readings and command markers in two fixed rings, then finds, groups and exports
 * the readings by index. Callers look up a start index by time and pass it on to the grouping or
 * the CSV export. Index 0 is the oldest kept reading, so once the ring is full each add shifts
 * what an index means.
 */
#include "core/PositionSamples.h"

#include <algorithm>
#include <cstdio>

namespace plot {

void PositionSamples::add(const Sample &sample)
{
    if (!sample.position && !sample.followingError)
        return;
    m_samples.push(sample);
}

void PositionSamples::mark(double time, uint8_t axis, std::string_view command)
{
    m_markers.push(Marker{time, axis, std::string(command.substr(0, MarkerTextMax))});
}

void PositionSamples::clear()
{
    m_samples.clear();
    m_markers.clear();
}

// Binary search for the lower bound: everything before lo is earlier than `time`, everything from
// hi on is not. With times 1, 2, 2, 3 a search for 2 gives index 1.
std::size_t PositionSamples::firstAtOrAfter(double time) const
{
    // Samples are kept in the order they were taken, so their times ascend.
    std::size_t lo = 0, hi = m_samples.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (m_samples[mid].time < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::vector<Segment> PositionSamples::segments(std::size_t from) const
{
    std::vector<Segment> runs;
    for (std::size_t i = from; i < m_samples.size(); ++i) {
        const Sample &s = m_samples[i];
        // A run exists only after a first pass, so i - 1 is never below `from`. Readings of two
        // axes that alternate give one run each.
        if (!runs.empty() && runs.back().axis == s.axis && s.time - m_samples[i - 1].time <= GapSeconds)
            runs.back().last = i;
        else
            runs.push_back(Segment{i, i, s.axis});
    }
    return runs;
}

std::string SamplesCsv(const PositionSamples &store, std::size_t from, std::size_t to)
{
    std::string csv = "time_s,axis,position,following_error\n";
    const Ring<Sample> &samples = store.samples();
    char line[96];
    // `to` is clamped to the ring, so a larger value means up to the newest.
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        const Sample &s = samples[i];
        std::snprintf(line, sizeof line, "%.3f,%u,", s.time, unsigned{s.axis});
        csv += line;
        if (s.position)
            csv += std::to_string(*s.position);
        csv += ',';
        if (s.followingError)
            csv += std::to_string(*s.followingError);
        csv += '\n';
    }
    return csv;
}

}  // namespace plot
