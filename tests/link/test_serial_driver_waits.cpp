// WaitMs and a line's waitPumping: how long they take, that they sleep, and the pump hook.
#include "link/Line.h"
#include "support/DriverFixture.h"

#include <algorithm>
#include <vector>

using namespace veltra::test;

namespace {

// Holds WaitMs and waitPumping to two bounds: a wait lasts at least its time, and overruns it by
// no more than TimerSlackMs. Where process CPU time is read as well, it must barely move, which
// tells a sleep from a busy loop. Each test gets a fresh Line, so a hook set in one never reaches
// the next.
class Waits : public ::testing::Test
{
protected:
    Line line;
};

TEST_F(Waits, WaitMsSleepsForItsTime)
{
    for (const int ms : {1, 20, 120}) {
        SCOPED_TRACE(ms);
        const double cpuBefore = processCpuMs();
        const auto start = Clock::now();
        WaitMs(ms);
        const double took = msSince(start);
        EXPECT_GE(took, ms);
        EXPECT_LE(took, ms + TimerSlackMs);
        EXPECT_LT(processCpuMs() - cpuBefore, 2.0);  // asleep, not spinning
    }
}

TEST_F(Waits, WaitMsOfZeroOrLessReturnsAtOnce)
{
    // Converted to 32-bit unsigned, -100000 would become a wait of about 49 days.
    for (const int ms : {0, -1, -100000}) {
        const auto start = Clock::now();
        WaitMs(ms);
        EXPECT_LT(msSince(start), TimerSlackMs) << ms;
    }
}

TEST_F(Waits, WaitPumpingRunsTheHookAboutEvery5msUntilTheTimeIsUp)
{
    std::vector<Clock::time_point> calls;
    line.setPumpHook([&calls] { calls.push_back(Clock::now()); });
    const double cpuBefore = processCpuMs();
    const auto start = Clock::now();
    line.waitPumping(100);
    const auto end = Clock::now();
    const double took = msBetween(start, end);
    EXPECT_GE(took, 100.0);
    EXPECT_LE(took, 100.0 + TimerSlackMs);
    EXPECT_LT(processCpuMs() - cpuBefore, 5.0);

    // One call per 5 ms slice. The median gap shows the slicing; single slices may
    // run late on a busy machine, which the count allows for.
    ASSERT_GE(calls.size(), 15u);
    // 100 ms holds 20 slices of 5 ms; the bound leaves room for one call more.
    EXPECT_LE(calls.size(), 21u);
    EXPECT_LT(msBetween(start, calls.front()), TimerSlackMs);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < calls.size(); ++i)
        gaps.push_back(msBetween(calls[i - 1], calls[i]));
    // Puts only the middle gap in place: 21 calls give 20 gaps, and index 10 is read. The ASSERT
    // above keeps gaps from being empty.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 5.0);
    EXPECT_LE(gaps[gaps.size() / 2], 6.5);
}

TEST_F(Waits, WaitPumpingRunsTheHookEvenForShortWaits)
{
    for (const int ms : {-5, 0, 1}) {
        SCOPED_TRACE(ms);
        int calls = 0;
        // Set anew on each pass, since the hook refers to this pass's counter.
        line.setPumpHook([&calls] { ++calls; });
        const auto start = Clock::now();
        line.waitPumping(ms);
        EXPECT_GE(calls, 1);
        // For -5 the limit is the slack alone, not 5 ms less.
        EXPECT_LE(msSince(start), std::max(ms, 0) + TimerSlackMs);
    }
}

TEST_F(Waits, WaitPumpingWithoutAHookJustSleeps)
{
    const auto start = Clock::now();
    line.waitPumping(30);
    const double took = msSince(start);
    EXPECT_GE(took, 30.0);
    EXPECT_LE(took, 30.0 + TimerSlackMs);
}

}  // namespace
