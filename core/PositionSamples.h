// What the position plot draws: the position monitor's readings and the motion
// commands sent, each with its time, in rings of fixed size. No windows here.
//
// Memory is bounded: the rings allocate their capacity once and never grow.
// SampleCapacity readings are 20 minutes at the monitor's 4 readings a second, twice
// the longest window the plot offers, so the 10-minute window never runs short; at
// 32 bytes a reading the sample ring holds 150 KiB. A marker keeps at most
// MarkerTextMax characters of its command, so the marker ring stays under 20 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plot {

inline constexpr std::size_t SampleCapacity = 4800;
inline constexpr std::size_t MarkerCapacity = 256;
inline constexpr std::size_t MarkerTextMax = 24;

// Two readings of the same axis further apart than this are not joined by a line:
// the poll stopped in between (monitor minimized, timer off, the boxes unticked).
inline constexpr double GapSeconds = 1.5;

// One tick of the position monitor. A value is empty when that query was not polled
// or its record was not a valid one.
struct Sample {
    double time = 0;  // seconds on the plot's clock
    uint8_t axis = 0;
    std::optional<int32_t> position;
    std::optional<int32_t> followingError;
};
static_assert(sizeof(Sample) <= 32);

struct Marker {
    double time = 0;
    uint8_t axis = 0;
    std::string text;  // the command, cut to MarkerTextMax characters
};

// A ring that keeps the newest `capacity` items; index 0 is the oldest kept.
template <typename T>
class Ring
{
public:
    explicit Ring(std::size_t capacity) : m_items(capacity) {}

    void push(T item)
    {
        m_items[(m_first + m_size) % m_items.size()] = std::move(item);
        if (m_size < m_items.size())
            ++m_size;
        else
            m_first = (m_first + 1) % m_items.size();
    }
    void clear()
    {
        m_first = 0;
        m_size = 0;
    }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_items.size(); }
    bool empty() const { return m_size == 0; }
    const T &operator[](std::size_t i) const { return m_items[(m_first + i) % m_items.size()]; }
    const T &back() const { return (*this)[m_size - 1]; }

private:
    std::vector<T> m_items;
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

// A run of readings to draw as one line: consecutive samples [first, last] of one
// axis, none further from the one before than GapSeconds.
struct Segment {
    std::size_t first = 0;
    std::size_t last = 0;
    uint8_t axis = 0;
};

class PositionSamples
{
public:
    PositionSamples() : m_samples(SampleCapacity), m_markers(MarkerCapacity) {}

    // A reading; one without any value is not kept.
    void add(const Sample &sample);
    void mark(double time, uint8_t axis, std::string_view command);
    void clear();

    const Ring<Sample> &samples() const { return m_samples; }
    const Ring<Marker> &markers() const { return m_markers; }

    // Index of the first sample at or after `time` (size() when there is none).
    std::size_t firstAtOrAfter(double time) const;
    // The runs of samples from index `from` on.
    std::vector<Segment> segments(std::size_t from) const;

private:
    Ring<Sample> m_samples;
    Ring<Marker> m_markers;
};

// The samples with indices from `from` up to, not including, `to` as CSV: the header
// "time_s,axis,position,following_error", then one line a sample (time in seconds with
// three decimals; an empty field for a value that was not read), lines ended by LF.
std::string SamplesCsv(const PositionSamples &store, std::size_t from, std::size_t to);

}  // namespace plot
