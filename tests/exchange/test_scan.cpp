// The search for the controllers: START's three kinds and the axis search, byte for byte.
#include "ExchangeLine.h"
#include "link/ResultCodes.h"

#include "exchange/Scan.h"
#include "link/StagePresets.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using exchange::Scan;
using exchange::StartScanPlan;

class ScanTest : public ExchangeLine
{};

// Selection of axis n, then "TB"; a controller that answers then gets "EF".
std::string probe(char address, bool answers)
{
    return std::string("\x01") + address + "TB\r" + (answers ? "EF\r" : "");
}

std::string presetBytes(uint8_t preset)
{
    std::string bytes;
    for (const char *command : PresetCommands(preset))
        bytes += command;
    return bytes;
}

TEST_F(ScanTest, SingleAxisWithAPreset)
{
    SimLine &sim = open({3});
    std::vector<std::pair<int, bool>> progress;
    const auto outcome =
        Scan(link, StartScanPlan(0, 3, 1), [&](uint8_t n, bool answered) { progress.emplace_back(n, answered); });
    EXPECT_EQ(outcome.sendError, 0);
    EXPECT_EQ(outcome.found, std::vector<uint8_t>{3});
    EXPECT_EQ(progress, (std::vector<std::pair<int, bool>>{{3, true}}));
    EXPECT_EQ(sim.received(), probe('2', true) + presetBytes(1));
    EXPECT_EQ(link.networkMode, 0);
    EXPECT_EQ(link.activeAxis, 3);
    EXPECT_EQ(sim->setting(3, "SV"), 6000);
    EXPECT_EQ(sim->setting(3, "SA"), 150000);
}

TEST_F(ScanTest, NetworkOneToFourWithASilentAxisAndTarsis)
{
    SimLine &sim = open({1, 2, 4});
    sim->setFault(sim::Fault::Silent, 2);
    const auto outcome = Scan(link, StartScanPlan(1, 0, 2));
    EXPECT_EQ(outcome.found, (std::vector<uint8_t>{4, 1}));
    // Highest first; the preset goes to each axis found before the next probe.
    EXPECT_EQ(sim.received(), probe('3', true) + presetBytes(2) + probe('2', false) + probe('1', false) +
                                  probe('0', true) + presetBytes(2));
    EXPECT_EQ(link.networkMode, 1);
    EXPECT_EQ(link.activeAxis, 1);  // the lowest found
    EXPECT_EQ(link.axisConnected[4], 1);
    EXPECT_EQ(link.axisConnected[2], 0);
    EXPECT_EQ(link.axisConnected[3], 0);
    EXPECT_EQ(sim->setting(4, "SV"), 150000);
    EXPECT_EQ(sim->setting(1, "SV"), 150000);
}

TEST_F(ScanTest, TheAxisSearchProbesEveryAxisDownwardsLoadingNothing)
{
    // START's "1 to 16" probes the same axes, with its preset.
    EXPECT_EQ(StartScanPlan(2, 0, 4).axes, exchange::AxisSearchPlan().axes);
    SimLine &sim = open({5, 16});
    link.axisConnected.fill(1);  // stale: the search forgets it
    const auto outcome = Scan(link, exchange::AxisSearchPlan());
    EXPECT_EQ(outcome.found, (std::vector<uint8_t>{16, 5}));
    std::string expected;
    for (int n = 16; n >= 1; --n)
        expected += probe("0123456789ABCDEF"[n - 1], n == 16 || n == 5);
    EXPECT_EQ(sim.received(), expected);
    EXPECT_EQ(link.networkMode, 1);
    EXPECT_EQ(link.activeAxis, 5);
    EXPECT_EQ(link.axisConnected[16] + link.axisConnected[5], 2);
    EXPECT_EQ(link.axisConnected[7], 0);
}

TEST_F(ScanTest, AProbeThatCannotBeSentStopsTheSearch)
{
    open({1});
    link.close();
    int probes = 0;
    const auto outcome = Scan(link, StartScanPlan(1, 0, 1), [&](uint8_t, bool) { ++probes; });
    EXPECT_NE(outcome.sendError, 0);
    EXPECT_EQ(outcome.failedAxis, 4);
    EXPECT_TRUE(outcome.found.empty());
    EXPECT_EQ(probes, 0);
}

}  // namespace
