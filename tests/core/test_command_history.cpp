// The command editor's history ring: storing, the arrow keys and the current entry.
#include "core/CommandHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of the operator: Enter with a text, or an arrow key.
struct Step {
    // The kind picks the CommandHistory call that HistoryCase makes for the step.
    enum Kind { Enter, Up, Down } kind;
    // Used by Enter alone; the arrow steps leave it empty.
    std::string text;
};
Step enter(std::string text)
{
    return {Step::Enter, std::move(text)};
}
const Step up{Step::Up, {}};
const Step down{Step::Down, {}};

// Numbering starts at 1 while slots start at 0, so on a fresh history MRi lands in slot (i - 1) %
// 30: MR3 in slot 2, MR30 in slot 29, MR31 in slot 0 again.
std::vector<Step> commands(int n)
{
    std::vector<Step> steps;
    for (int i = 1; i <= n; ++i)
        steps.push_back(enter("MR" + std::to_string(i)));
    return steps;
}

// Takes the left side by value, so a row can append arrow keys to commands(3) without a named
// vector.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row: the steps played on a fresh history and the state expected after the last one. An empty
// string in current or before1 stands for a slot holding nothing.
struct Case {
    const char *name;
    std::vector<Step> steps;
    int index;            // HistoryIndex afterwards
    bool browsing;        // HistoryBrowsing afterwards
    std::string current;  // the entry Enter on an empty line would send
    std::string before1;  // the entry one slot before it
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class HistoryCase : public testing::TestWithParam<Case>
{};

TEST_P(HistoryCase, EndsInTheExpectedState)
{
    const Case &c = GetParam();
    CommandHistory h;
    for (const Step &s : c.steps) {
        switch (s.kind) {
        case Step::Enter: h.enter(s.text); break;
        case Step::Up: h.up(); break;
        case Step::Down: h.down(); break;
        }
    }
    EXPECT_EQ(h.HistoryIndex(), c.index);
    EXPECT_EQ(h.HistoryBrowsing(), c.browsing);
    EXPECT_EQ(h.current(), c.current);
    // Looking back wraps as well: after 31 commands the index is 0 and the entry before it is MR30
    // in slot 29.
    EXPECT_EQ(h.entryBefore(1), c.before1);
}

const std::string long200(200, 'x');

// After a store the first Up stays on the stored slot and only the second moves back: with three
// commands, Up, Up goes 2, then 1. Enter while browsing writes into the slot shown and ends
// browsing, so MA7 replaces MR2 in slot 1 and GH then replaces MR3 in slot 2. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryCase,
    testing::Values(
        Case{"nothing_stored", {}, -1, false, "", ""},
        Case{"first_command_goes_to_slot_0", {enter("MR10000")}, 0, false, "MR10000", ""},
        Case{"empty_enter_after_a_command_keeps_everything", {enter("MR10000"), enter("")}, 0, false, "MR10000", ""},
        Case{"thirty_commands_fill_the_ring", commands(30), 29, false, "MR30", "MR29"},
        Case{"the_31st_command_replaces_the_first", commands(31), 0, false, "MR31", "MR30"},
        Case{"up_after_a_store_shows_the_stored_command", commands(3) + std::vector{up}, 2, true, "MR3", "MR2"},
        Case{"a_second_up_shows_the_one_before", commands(3) + std::vector{up, up}, 1, true, "MR2", "MR1"},
        Case{"up_wraps_from_slot_0_to_29", commands(31) + std::vector{up, up}, 29, true, "MR30", "MR29"},
        Case{"down_after_a_store_shows_the_empty_next_slot", commands(3) + std::vector{down}, 3, true, "", "MR3"},
        Case{"down_wraps_from_29_to_0", commands(30) + std::vector{down}, 0, true, "MR1", "MR30"},
        Case{"a_recalled_command_overwrites_its_own_slot", commands(3) + std::vector{up, up, enter("MR2,MR5")}, 1,
             false, "MR2,MR5", "MR1"},
        Case{"the_next_new_command_goes_after_the_overwritten_slot",
             commands(3) + std::vector{up, up, enter("MA7"), enter("GH")}, 2, false, "GH", "MA7"},
        Case{"a_long_command_keeps_128_characters", {enter(long200)}, 0, false, long200.substr(0, 128), ""},
        Case{"up_before_the_first_store_then_enter_goes_to_slot_0", {up, enter("TP")}, 0, false, "TP", ""},
        Case{"two_ups_before_the_first_store_still_slot_0", {up, up, enter("TP")}, 0, false, "TP", ""},
        Case{"down_before_the_first_store_then_enter_uses_slot_0", {down, enter("TP")}, 0, false, "TP", ""},
        Case{"a_blank_only_line_is_not_stored", {enter("MR5"), enter(" ")}, 0, false, "MR5", ""},
        Case{"a_control_character_first_is_not_stored", {enter("MR5"), enter("\tTP")}, 0, false, "MR5", ""}),
    [](const testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

// The rule is a string comparison with a single blank, not a test for blank text: two blanks are
// longer and so sort after it, while "\x1fTP" fails on its first byte. The \xe9 row needs bytes
// compared as unsigned, since a signed char would put it below the blank.
TEST(CommandHistory, SortsAfterOneBlank)
{
    struct Row {
        std::string text;
        bool stored;
    };
    const Row rows[] = {
        {"", false},
        {" ", false},
        {"\x01", false},
        {"\x1f"
         "TP",
         false},
        {"\r", false},
        {"  ", true},
        {" x", true},
        {"!", true},
        {"tp", true},
        {"\xe9", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(SortsAfterBlank(r.text), r.stored) << '"' << r.text << '"';
}

}  // namespace
