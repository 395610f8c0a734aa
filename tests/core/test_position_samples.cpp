// The position plot's sample store: the ring's bound, the runs that are drawn as one
// line each, markers and the CSV of what is shown.
#include "core/PositionSamples.h"

#include <gtest/gtest.h>

using plot::PositionSamples;
using plot::Sample;

namespace {

// Gives a sample both of its values; a test that needs one missing spells out the Sample itself
// with std::nullopt.
Sample at(double t, uint8_t axis, int32_t position, int32_t lag)
{
    return Sample{t, axis, position, lag};
}

}  // namespace

TEST(Ring, KeepsTheNewestWithinItsCapacity)
{
    // Seven pushes into three places drop 1 to 4. Index 0 is the oldest value still held, here 5,
    // and back() is the newest.
    plot::Ring<int> ring(3);
    for (int i = 1; i <= 7; ++i)
        ring.push(i);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0], 5);
    EXPECT_EQ(ring[1], 6);
    EXPECT_EQ(ring[2], 7);
    EXPECT_EQ(ring.back(), 7);
    ring.clear();
    EXPECT_TRUE(ring.empty());
    // The ring has wrapped by now, so this checks that the first push after clear() is found at
    // index 0 and not at some older offset.
    ring.push(9);
    EXPECT_EQ(ring[0], 9);
}

TEST(PositionSamples, TwentyMinutesAtFourHertzStayWithinTheBound)
{
    PositionSamples store;
    // 20 * 60 * 4 is 4800, so 5800 samples go in. Each one's position is its tick number, which
    // lets the checks below name exactly which samples survived.
    const std::size_t ticks = 20 * 60 * 4 + 1000;  // more than the ring holds
    for (std::size_t i = 0; i < ticks; ++i)
        store.add(at(static_cast<double>(i) * 0.25, 1, static_cast<int32_t>(i), 0));
    EXPECT_EQ(store.samples().size(), plot::SampleCapacity);
    EXPECT_EQ(store.samples().capacity(), plot::SampleCapacity);
    // The oldest ones went; the newest is the last added.
    EXPECT_EQ(*store.samples().back().position, static_cast<int32_t>(ticks - 1));
    EXPECT_EQ(*store.samples()[0].position, static_cast<int32_t>(ticks - plot::SampleCapacity));
    // The longest window, ten minutes, is still whole.
    const double end = store.samples().back().time;
    // 600 s in steps of 0.25 s are 2400 steps, so 2401 samples with both ends counted. Quarter
    // seconds are exact in a double, so the sample right on the window's edge compares equal and
    // is included.
    EXPECT_EQ(store.samples().size() - store.firstAtOrAfter(end - 600), 2401u);
}

TEST(PositionSamples, AReadingWithoutValuesIsNotKept)
{
    PositionSamples store;
    store.add(Sample{1.0, 1, std::nullopt, std::nullopt});
    EXPECT_TRUE(store.samples().empty());
    // One value is enough to keep a reading; it is dropped only when position and lag are both
    // missing.
    store.add(Sample{1.0, 1, std::nullopt, 12});
    EXPECT_EQ(store.samples().size(), 1u);
}

TEST(PositionSamples, RunsBreakAtAnAxisChangeAndAtAPause)
{
    PositionSamples store;
    store.add(at(0.00, 2, 10, 1));
    store.add(at(0.25, 2, 20, 1));
    store.add(at(0.50, 5, 900, 3));  // another controller: a new line
    store.add(at(0.75, 5, 910, 3));
    store.add(at(3.00, 5, 920, 3));  // the poll stopped for 2.25 s: a new line
    store.add(at(3.25, 2, 30, 1));
    // The argument is the index of the first sample to look at. In each run first and last are
    // both inclusive sample indexes.
    const auto runs = store.segments(0);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].axis, 2);
    EXPECT_EQ(runs[0].first, 0u);
    EXPECT_EQ(runs[0].last, 1u);
    EXPECT_EQ(runs[1].axis, 5);
    EXPECT_EQ(runs[1].first, 2u);
    EXPECT_EQ(runs[1].last, 3u);
    // A run of a single sample: the pause cuts it off from index 3 and the axis change from index
    // 5, so first equals last.
    EXPECT_EQ(runs[2].first, 4u);
    EXPECT_EQ(runs[2].last, 4u);
    EXPECT_EQ(runs[3].axis, 2);
    // From the middle of a run on, the run starts there.
    const auto later = store.segments(3);
    // Samples 3, 4 and 5 each form a run of their own. Their indexes still count from the start of
    // the store, not from the index asked for.
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0].first, 3u);
}

TEST(PositionSamples, FirstAtOrAfterFindsTheWindowsStart)
{
    PositionSamples store;
    for (int i = 0; i < 10; ++i)
        store.add(at(i, 1, i, 0));
    EXPECT_EQ(store.firstAtOrAfter(-5), 0u);
    EXPECT_EQ(store.firstAtOrAfter(3), 3u);
    EXPECT_EQ(store.firstAtOrAfter(3.5), 4u);
    // A time after the last sample gives the number of samples, one past the end, so the result
    // must be checked before it is used as an index.
    EXPECT_EQ(store.firstAtOrAfter(9.5), 10u);
}

TEST(PositionSamples, MarkersAreBoundedAndCutShort)
{
    PositionSamples store;
    store.mark(1.5, 3, "MR50000");
    store.mark(2.0, 3, std::string(100, 'X'));
    ASSERT_EQ(store.markers().size(), 2u);
    EXPECT_EQ(store.markers()[0].text, "MR50000");
    EXPECT_EQ(store.markers()[0].axis, 3);
    EXPECT_EQ(store.markers()[1].text.size(), plot::MarkerTextMax);
    // Twice the bound, on top of the two markers already there, so the store has to drop some.
    for (std::size_t i = 0; i < plot::MarkerCapacity * 2; ++i)
        store.mark(3.0 + static_cast<double>(i), 1, "GH");
    EXPECT_EQ(store.markers().size(), plot::MarkerCapacity);
    store.clear();
    EXPECT_TRUE(store.markers().empty());
    EXPECT_TRUE(store.samples().empty());
}

TEST(PositionSamples, CsvHasTheHeaderAndOneLineASample)
{
    PositionSamples store;
    store.add(at(0.25, 1, -50000, 107));
    // The empty field keeps its comma, so the columns stay in place.
    store.add(Sample{0.5, 1, 12, std::nullopt});  // the lag was not polled
    store.add(at(1.0, 2, 0, -3));
    EXPECT_EQ(plot::SamplesCsv(store, 0, 3), "time_s,axis,position,following_error\n"
                                             "0.250,1,-50000,107\n"
                                             "0.500,1,12,\n"
                                             "1.000,2,0,-3\n");
    // The range is half open: from 1 to 2 is the sample at index 1 alone.
    EXPECT_EQ(plot::SamplesCsv(store, 1, 2), "time_s,axis,position,following_error\n"
                                             "0.500,1,12,\n");
    // An end past the last sample is cut to the number of samples, so 99 gives the same as 3.
    EXPECT_EQ(plot::SamplesCsv(store, 0, 99).size(), plot::SamplesCsv(store, 0, 3).size());
}
