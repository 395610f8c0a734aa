/*
 * Prepares a line on a fresh pty for each test and measures time for the checks. The box hook is
 * set before the port is opened, so the open fixture can assert that opening raised no box.
 */
#include "support/DriverFixture.h"

#include <thread>

#include <ctime>

namespace veltra::test {

void PortTest::SetUp()
{
    line.setBoxHook([this](const std::string &text) { boxes.push_back(text); });
}

void OpenPortTest::SetUp()
{
    PortTest::SetUp();
    ASSERT_EQ(line.init(1, pty.slavePath()), rs::Ok);
    ASSERT_EQ(line.setBuffer(), rs::Ok);
    ASSERT_TRUE(boxes.empty());
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double msSince(Clock::time_point from)
{
    return msBetween(from, Clock::now());
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool eventually(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    while (!cond()) {
        // One last look after the deadline, so a condition met during the final sleep still
        // counts.
        if (Clock::now() >= until)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace veltra::test
