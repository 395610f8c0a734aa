// The search for the controllers: START's three kinds and the axis search, byte for byte.
#include "ExchangeLine.h"
#include "link/ResultCodes.h"

#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/StagePresets.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using exchange::Scan;
using exchange::SearchKind;
using exchange::StartScanPlan;

class ScanTest : public ExchangeLine
{};

// Selection of axis n, then "TB"; a controller that answers then gets "EF".
std::string probe(char address, bool answers)
{
    return std::string("\x01") + address + "TB\r" + (answers ? "EF\r" : "");
}

std::string presetBytes(Preset preset)
{
    std::string bytes;
    for (const char *command : PresetCommands(preset))
        bytes += command;
    return bytes;
}

// Each kind of START's search: the axes it probes, in order, and whether in network mode;
// the preset chosen goes along whatever the kind.
TEST(StartScanPlanTest, EachKindProbesItsAxes)
{
    const std::vector<uint8_t> all16 = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const struct {
        SearchKind kind;
        std::vector<uint8_t> axes;
        bool network;
    } cases[] = {
        {SearchKind::SingleAxis, {7}, false},
        {SearchKind::Network4, {4, 3, 2, 1}, true},
        {SearchKind::Network16, all16, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        for (const Preset preset : {Preset::None, Preset::Default, Preset::Tarsis, Preset::Orvan}) {
            const exchange::ScanPlan plan = StartScanPlan(c.kind, 7, preset);
            EXPECT_EQ(plan.axes, c.axes);
            EXPECT_EQ(plan.network, c.network);
            EXPECT_FALSE(plan.forgetConnected);
            EXPECT_EQ(plan.preset, preset);
        }
    }
    // The axis search forgets what was connected and loads nothing.
    EXPECT_TRUE(exchange::AxisSearchPlan().forgetConnected);
    EXPECT_EQ(exchange::AxisSearchPlan().preset, Preset::None);
}

// The tools name a preset; each name stands for the preset of that name, whatever the
// order of the start screen's list.
TEST(StartScanPlanTest, PresetsByName)
{
    const struct {
        const char *name;
        std::optional<Preset> preset;
    } cases[] = {
        {"none", Preset::None}, {"Tarsis", Preset::Tarsis},   {"ORVAN", Preset::Orvan}, {"default", Preset::Default},
        {"", std::nullopt},     {"do nothing", std::nullopt}, {"tarsi", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exchange::PresetNamed(c.name), c.preset) << c.name;
    // What each preset loads: nothing, or the parameters of its stage.
    EXPECT_TRUE(PresetCommands(Preset::None).empty());
    EXPECT_EQ(std::string(PresetCommands(Preset::Default).front()), "LH,LN\r");
    EXPECT_EQ(std::string(PresetCommands(Preset::Tarsis).front()), "DP50,DI20,DD300\r");
    EXPECT_EQ(std::string(PresetCommands(Preset::Orvan).front()), "DP130,DI20,DD320\r");
}

TEST_F(ScanTest, SingleAxisWithAPreset)
{
    SimControllers &sim = open({3});
    std::vector<std::pair<int, bool>> progress;
    const auto outcome = Scan(link, StartScanPlan(SearchKind::SingleAxis, 3, Preset::Default),
                              [&](uint8_t n, bool answered) { progress.emplace_back(n, answered); });
    EXPECT_EQ(outcome.sendError, 0);
    EXPECT_EQ(outcome.found, std::vector<uint8_t>{3});
    EXPECT_EQ(progress, (std::vector<std::pair<int, bool>>{{3, true}}));
    EXPECT_EQ(sim.received(), probe('2', true) + presetBytes(Preset::Default));
    EXPECT_EQ(link.networkMode, 0);
    EXPECT_EQ(link.activeAxis, 3);
    EXPECT_EQ(sim->setting(3, "SV"), 6000);
    EXPECT_EQ(sim->setting(3, "SA"), 150000);
}

TEST_F(ScanTest, NetworkOneToFourWithASilentAxisAndTarsis)
{
    SimControllers &sim = open({1, 2, 4});
    sim->setFault(sim::Fault::Silent, 2);
    const auto outcome = Scan(link, StartScanPlan(SearchKind::Network4, 0, Preset::Tarsis));
    EXPECT_EQ(outcome.found, (std::vector<uint8_t>{4, 1}));
    // Highest first; the preset goes to each axis found before the next probe.
    EXPECT_EQ(sim.received(), probe('3', true) + presetBytes(Preset::Tarsis) + probe('2', false) + probe('1', false) +
                                  probe('0', true) + presetBytes(Preset::Tarsis));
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
    EXPECT_EQ(StartScanPlan(SearchKind::Network16, 0, Preset::None).axes, exchange::AxisSearchPlan().axes);
    SimControllers &sim = open({5, 16});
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
    const auto outcome =
        Scan(link, StartScanPlan(SearchKind::Network4, 0, Preset::Default), [&](uint8_t, bool) { ++probes; });
    EXPECT_NE(outcome.sendError, 0);
    EXPECT_EQ(outcome.failedAxis, 4);
    EXPECT_TRUE(outcome.found.empty());
    EXPECT_EQ(probes, 0);
}

}  // namespace
