// GoogleTest fixtures that give each test a Line of its own and a fresh pty for it.
//
// PortTest leaves the line closed; OpenPortTest opens the pty on it as COM1 in SetUp.
// Both record the line's boxes. The line is new for every test and goes with it, so a
// test may change its hooks and its state freely: nothing is left to put back.
#pragma once

#include "link/Line.h"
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

    PtyPair pty;
    std::vector<std::string> boxes;  // texts of the line's boxes shown so far
    // After the pty and the boxes, so that it lets the port go before they end.
    Line line;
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
