// GoogleTest fixtures that put the serial driver on a fresh pty as COM1.
//
// PortTest leaves the port closed; OpenPortTest opens it in SetUp. Both record the
// driver's boxes, and put the port table, the hooks and the shared state back afterwards,
// so tests can change any of them freely.
#pragma once

#include "link/SerialDriver.h"
#include "support/PtyPair.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace veltra::test {

class PortTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    PtyPair pty;
    std::vector<std::string> boxes;  // texts of the driver boxes shown so far

private:
    PortTable m_savedNames;
};

class OpenPortTest : public PortTest
{
protected:
    void SetUp() override;
};

// How late a timed wait may end in a test. Kernel timers are late by ~0.1 ms on an idle
// machine, but on a busy two-core machine one wake-up in a thousand comes 4 to 5 ms late.
inline constexpr double TimerSlackMs = 6.0;

// Milliseconds between two points of the monotonic clock.
double msBetween(Clock::time_point from, Clock::time_point to);
double msSince(Clock::time_point from);
// CPU time the whole process has used so far, in milliseconds.
double processCpuMs();
// Polls cond every millisecond until it holds or the timeout passes; returns cond().
bool eventually(const std::function<bool()> &cond, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace veltra::test
