// Comparing a file's macro table with a controller's, and the verdict after a copy.
#include "core/MacroCompare.h"

#include <gtest/gtest.h>

#include <algorithm>

using macro::SlotState;
using macro::Table;

namespace {

struct TextCase {
    const char *name;
    const char *file;
    const char *controller;  // as Read Veltra stores it
    bool same;
};

const TextCase textCases[] = {
    {"identical", "MR1000,WS", "MR1000,WS", true},
    {"a digit changed", "MR1000,WS", "MR1001,WS", false},
    {"spaces and padding only", "MR 1000, WS", "MR1000,WS", true},
    {"plus sign and zeros", "MR+0001000", "MR1000", true},
    {"unsigned leading zeros", "MR01000", "MR1000", true},
    {"negative, zeros after minus", "SV-0050", "SV-50", true},
    {"macro zero keeps its plus signs", "MN,MR1000", "MN,MR+1000", true},
    {"a zero stays a zero", "MA+0000000", "MA0", true},
    {"zero is not nothing", "MA0", "MA", false},
    {"sign matters", "MR-1000", "MR1000", false},
    {"case matters", "mr1000", "MR1000", false},
};

}  // namespace

TEST(MacroCompare, TextsCompareInTheFormTheyAreSentIn)
{
    for (const TextCase &c : textCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(macro::ComparableText(c.file) == macro::ComparableText(c.controller), c.same)
            << macro::ComparableText(c.file) << " / " << macro::ComparableText(c.controller);
    }
    EXPECT_EQ(macro::ComparableText("MR 1000, WS"), "MR1000,WS");
    EXPECT_EQ(macro::ComparableText("MA123456789"), "MA123456789");
}

TEST(MacroCompare, SlotStatesAndMarkedCharacters)
{
    Table file, controller;
    file.set(0, "MN,MR+0000500");  // macro zero as a file keeps it
    controller.set(0, "MN,MR+500");
    file.set(3, "MR1000,WS");
    controller.set(3, "MR1900,WS");
    file.set(7, "GH,WS");       // only in the file
    controller.set(12, "EM3");  // only in the controller
    file.set(20, "X");          // too short to be sent: not defined
    const auto result = macro::CompareTables(file, controller);
    EXPECT_EQ(result[0].state, SlotState::Identical);
    EXPECT_EQ(result[3].state, SlotState::Different);
    EXPECT_EQ(result[7].state, SlotState::OnlyInFile);
    EXPECT_EQ(result[12].state, SlotState::OnlyInController);
    EXPECT_EQ(result[20].state, SlotState::Empty);
    EXPECT_EQ(result[1].state, SlotState::Empty);
    // Only the changed digit is marked, on both sides.
    const std::vector<bool> one = {false, false, false, true, false, false, false, false, false};
    EXPECT_EQ(result[3].fileMarks, one);
    EXPECT_EQ(result[3].controllerMarks, one);
    // A character added on one side is marked on that side only.
    Table a, b;
    a.set(1, "MR100,WS");
    b.set(1, "MR1000,WS");
    const auto added = macro::CompareTables(a, b)[1];
    EXPECT_EQ(std::count(added.fileMarks.begin(), added.fileMarks.end(), true), 0);
    EXPECT_EQ(std::count(added.controllerMarks.begin(), added.controllerMarks.end(), true), 1);
}

TEST(MacroCompare, AllThirtyTwoSlots)
{
    Table file, controller;
    for (int n = 0; n < macro::SlotCount; ++n) {
        file.set(n, "MR" + std::to_string(n * 100) + ",WS");
        controller.set(n, "MR+" + std::string(n == 0 ? "000000" : "") + std::to_string(n * 100) + ",WS");
    }
    const macro::Verification v = macro::VerifyCopy(file, controller, true);
    EXPECT_TRUE(v.passed());
    EXPECT_EQ(v.identical, 32);
    EXPECT_EQ(macro::VerificationText(v), "verified: 32 macros identical");
}

TEST(MacroCompare, VerdictNamesEachSlotThatFails)
{
    Table file, controller;
    file.set(1, "MR1000");
    controller.set(1, "MR1000");
    file.set(7, "MR700");
    controller.set(7, "MR701");
    file.set(12, "GH,WS");       // lost on the way
    controller.set(3, "WA100");  // the controller's own
    // After "overwrite" the controller's own macros are no fault.
    const macro::Verification over = macro::VerifyCopy(file, controller, false);
    EXPECT_FALSE(over.passed());
    EXPECT_EQ(over.identical, 1);
    EXPECT_EQ(macro::VerificationText(over), "NOT verified: slot 7 differs, slot 12 missing");
    // After "clear && copy" the controller must hold the file's macros and no others.
    const macro::Verification cleared = macro::VerifyCopy(file, controller, true);
    EXPECT_EQ(macro::VerificationText(cleared),
              "NOT verified: slot 3 not in the file, slot 7 differs, slot 12 missing");
    Table one;
    one.set(5, "MR5");
    EXPECT_EQ(macro::VerificationText(macro::VerifyCopy(one, one, true)), "verified: 1 macro identical");
    // Nothing to copy and nothing there: nothing differs.
    EXPECT_EQ(macro::VerificationText(macro::VerifyCopy(Table{}, Table{}, true)), "verified: 0 macros identical");
}
