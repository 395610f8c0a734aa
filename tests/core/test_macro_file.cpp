// The macro file: the writer's bytes, the reader's line rules, and a file written and
// read back.
#include "core/MacroFile.h"

#include <gtest/gtest.h>

#include <map>

using namespace macro;

namespace {

// Each text goes in through Table::set, so it is cut to 127 characters and a slot number over 31
// throws. Slots that the map does not name stay empty.
Table tableOf(const std::map<int, std::string> &slots)
{
    Table t;
    for (const auto &[n, text] : slots)
        t.set(n, text);
    return t;
}

// Empty slots are left out, so comparing the result with an expected map also fails when a slot
// that should have stayed empty was filled.
std::map<int, std::string> slotsOf(const Table &t)
{
    std::map<int, std::string> m;
    for (int n = 0; n < SlotCount; ++n)
        if (!t[n].empty())
            m[n] = t[n];
    return m;
}

// The date and time here are the same strings that the tests pass to WriteFile; change one and the
// other must follow. The text ends in CR LF, which the "header only" reader case takes off with
// size() - 2, because shown lines carry no line end.
const std::string Header = "// Veltra Macro File, created 24/05/2024  Time:14:03:07\r\n";

}  // namespace

TEST(MacroFile, WriterLines)
{
    const struct {
        const char *name;
        // A map sorts its keys, so the case written as 12, 0, 3 is already in the order 0, 3, 12
        // when it fills the table.
        std::map<int, std::string> slots;
        std::string bytes;
    } cases[] = {
        {"empty table: the header only", {}, Header},
        {"slots in ascending order, two digits, one space",
         {{12, "MR-100"}, {0, "MN,MR+1000"}, {3, "AB"}},
         Header + "[MC00] MN,MR+1000\r\n[MC03] AB\r\n[MC12] MR-100\r\n"},
        {"slots 9, 10 and 31",
         {{9, "X9"}, {10, "X10"}, {31, "X31"}},
         Header + "[MC09] X9\r\n[MC10] X10\r\n[MC31] X31\r\n"},
        {"a text of 127 characters", {{5, std::string(127, 'q')}}, Header + "[MC05] " + std::string(127, 'q') + "\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteFile(tableOf(c.slots), "24/05/2024", "14:03:07"), c.bytes);
    }
    // The date and time come as the system writes them, 12-hour clocks included.
    EXPECT_EQ(WriteFile(Table{}, "5/24/24", "2:03:07 PM"),
              "// Veltra Macro File, created 5/24/24  Time:2:03:07 PM\r\n");
}

// CR LF counts as one line end, a lone CR or a lone LF as one each, so LF followed by CR leaves an
// empty line between them. An end after the last text adds no empty line, and a last text without
// an end is still a line.
TEST(MacroFile, LineEnds)
{
    const struct {
        const char *name;
        // In the case that begins with 0x1A the literal is split in two, because "a" and "b" are
        // hex digits and "\x1Aab" would be read as one long escape.
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CR-only lines", "ab\rcd\r", {"ab", "cd"}},
        {"mixed, last line without an end", "ab\rcd\r\nef", {"ab", "cd", "ef"}},
        {"LF-only lines (edited on Linux)", "ab\ncd\n", {"ab", "cd"}},
        {"LF then CR: two line ends", "ab\n\rcd", {"ab", "", "cd"}},
        {"empty lines stay lines", "\r\n\r\nab\r\n", {"", "", "ab"}},
        {"0x1A ends the file", "ab\r\ncd\x1A\r\nef\r\n", {"ab", "cd"}},
        {"0x1A first: no lines",
         "\x1A"
         "ab\r\n",
         {}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileLines(c.bytes), c.lines);
    }
}

// The number is taken from characters 4 and 5 of a line and the text from character 7 on:
// "xyz12qMR12" gives slot 12 the text "MR12". Comment lines and the [MACZERO] tag have to be
// recognised before that, since the same two places hold "Ve" in the header and "CZ" in the tag,
// and either would stop the reading as a bad number.
TEST(MacroFile, ReaderRules)
{
    // Three characters over the limit of a slot. With the 7 characters "[MC06] " the line has 137;
    // the display keeps the first 127, thus 120 of the L's, while the slot keeps 127 L's. The slot
    // text therefore cannot come from the line as cut for display.
    const std::string long130 = std::string(130, 'L');
    const struct {
        const char *name;
        std::string bytes;
        std::map<int, std::string> slots;
        // The lines in file order without their ends. Lines that store nothing are here too, such
        // as comments, numbers over 31 and the line whose bad number stops the reading; only empty
        // lines are missing.
        std::vector<std::string> shown;
        // Only numbers above 31 are collected: 40 is expected here, while -5 is skipped without
        // being reported.
        std::vector<long> overRange = {};
        std::string badField = {};  // empty: no bad number
    } cases[] = {
        {"header only", Header, {}, {Header.substr(0, Header.size() - 2)}},
        {"spaces removed from the slot, kept in the display",
         "[MC07] MR 1000, WS\r\n",
         {{7, "MR1000,WS"}},
         {"[MC07] MR 1000, WS"}},
        {"a 2-character macro is kept", "[MC05] AB\r\n", {{5, "AB"}}, {"[MC05] AB"}},
        {"a 1-character macro is shown, not stored", "[MC05] A\r\n", {}, {"[MC05] A"}},
        {"tabs stay", "[MC04] MR1\tWS\r\n", {{4, "MR1\tWS"}}, {"[MC04] MR1\tWS"}},
        {"a comment line is shown and skipped", "// notes\r\n", {}, {"// notes"}},
        {"only the second character marks a comment", "x/ [MC03] MR5\r\n", {}, {"x/ [MC03] MR5"}},
        {"empty lines are neither shown nor stored", "\r\n\r\n[MC02] MR2\r\n", {{2, "MR2"}}, {"[MC02] MR2"}},
        {"CR-only and CR LF lines",
         "[MC01] MR1\r[MC02] MR2\r\n[MC03] MR3",
         {{1, "MR1"}, {2, "MR2"}, {3, "MR3"}},
         {"[MC01] MR1", "[MC02] MR2", "[MC03] MR3"}},
        {"LF-only line ends", "[MC01] MR1\n[MC02] MR2\n", {{1, "MR1"}, {2, "MR2"}}, {"[MC01] MR1", "[MC02] MR2"}},
        {"0x1A ends the file", "[MC01] MR1\r\n\x1A[MC02] MR2\r\n", {{1, "MR1"}}, {"[MC01] MR1"}},
        {"a line over 127 characters: display cut, slot text cut to 127",
         "[MC06] " + long130 + "\r\n",
         {{6, std::string(127, 'L')}},
         {("[MC06] " + long130).substr(0, 127)}},
        {"macro zero from its slot line", "[MC00] MN,MR+1000\r\n", {{0, "MN,MR+1000"}}, {"[MC00] MN,MR+1000"}},
        {"the [MACZERO] tag gives macro zero without the bracket",
         "[MACZERO] MA+0,WS\r\n",
         {{0, "MA+0,WS"}},
         {"[MACZERO] MA+0,WS"}},
        {"[MACZERO] with one character is ignored", "[MACZERO] A\r\n", {}, {"[MACZERO] A"}},
        {"ZERO inside a slot line stays in its slot", "[MC09] EM3,ZERO\r\n", {{9, "EM3,ZERO"}}, {"[MC09] EM3,ZERO"}},
        {"characters 1 to 3 and 6 are not examined", "xyz12qMR12\r\n", {{12, "MR12"}}, {"xyz12qMR12"}},
        {"a later line replaces a slot", "[MC03] MR1\r\n[MC03] MR2\r\n", {{3, "MR2"}}, {"[MC03] MR1", "[MC03] MR2"}},
        {"a number over 31 is reported and not stored",
         "[MC40] MR4\r\n[MC02] MR2\r\n",
         {{2, "MR2"}},
         {"[MC40] MR4", "[MC02] MR2"},
         {40}},
        {"a negative number is skipped", "[MC-5] MR4\r\n[MC02] MR2\r\n", {{2, "MR2"}}, {"[MC-5] MR4", "[MC02] MR2"}},
        {"a bad number stops the reading, slots before it stay",
         "[MC01] MR1\r\n[MC?x] MR4\r\n[MC02] MR2\r\n",
         {{1, "MR1"}},
         {"[MC01] MR1", "[MC?x] MR4"},
         {},
         "?x"},
        {"an empty file", "", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FileRead r = ReadFile(c.bytes);
        EXPECT_EQ(slotsOf(r.table), c.slots);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.overRange, c.overRange);
        // The flag is derived from the expected field, so this table cannot describe a bad number
        // whose field is empty.
        EXPECT_EQ(r.badNumber, !c.badField.empty());
        EXPECT_EQ(r.badField, c.badField);
    }
}

// Every kind of text that the copy sends (2 to 127 characters; what Read Veltra
// keeps of a listing) comes back into its own slot.
TEST(MacroFile, WrittenFileReadsBack)
{
    // The range 0x21 to 0xFF without 0x7F gives 222 characters: 127 for slot 30 and the other 95
    // for slot 31. It starts above the space because the reader removes spaces from a slot's text,
    // so a space would not come back.
    std::string every8bit;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // never end.
    for (int b = 0x21; b <= 0xFF; ++b)
        if (b != 0x1A && b != 0x7F)
            every8bit += static_cast<char>(b);
    const std::map<int, std::string> slots = {
        {0, "MN,MR+1000,WS"},  // macro zero keeps its plus signs
        {1, "AB"},             // two characters
        {2, "MR1000"},
        {3, "MA0"},  // a zero argument
        {4, "MR-0"},
        {5, "MR-100,WA10,RP"},
        {6, "EM3,ZERO"},                 // the letters ZERO in a slot line
        {7, "[MACZERO]XY"},              // looks like the tag, but is a slot's text
        {8, std::string(127, 'M')},      // the longest macro
        {9, "sv6000,sa150000,mr-2500"},  // lower case
        {10, "MR1\tWS"},                 // a tab
        {11, "//X"},                     // slashes inside the text
        {30, every8bit.substr(0, 127)},
        {31, every8bit.substr(127)},
    };
    const Table written = tableOf(slots);
    const FileRead r = ReadFile(WriteFile(written, "24/05/2024", "14:03:07"));
    // Compares whole maps, so a text that landed in a wrong slot fails as well as one that was
    // changed.
    EXPECT_EQ(slotsOf(r.table), slots);
    EXPECT_FALSE(r.badNumber);
    EXPECT_TRUE(r.overRange.empty());
    EXPECT_EQ(r.shown.size(), slots.size() + 1);  // the header too
}

TEST(MacroFile, TableCutsAndClears)
{
    Table t;
    EXPECT_TRUE(t.empty());
    // Slot 31 is the last valid one. A text that is too long is cut without an error, whereas a
    // slot number that is too high throws.
    t.set(31, std::string(300, 'z'));
    EXPECT_EQ(t[31], std::string(127, 'z'));
    EXPECT_FALSE(t.empty());
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_THROW(t.set(32, "MR1"), std::out_of_range);
}

TEST(MacroFile, EndOfFileMarkThatCutsTheFileShort)
{
    const struct {
        const char *name;
        std::string bytes;
        // The offset of the mark from the start of the file: "[MC01] MR1" has 10 characters and CR
        // LF two more, so the mark stands at 12. There is no value when only line ends and further
        // marks follow, since no macro is lost then.
        std::optional<std::size_t> cut;
    } cases[] = {
        {"no mark", "[MC01] MR1\r\n", std::nullopt},
        {"a mark at the very end", "[MC01] MR1\r\n\x1A", std::nullopt},
        {"a mark with line ends and marks after it", "[MC01] MR1\r\n\x1A\r\n\x1A", std::nullopt},
        {"a mark before a macro", "[MC01] MR1\r\n\x1A[MC02] MR2\r\n", std::size_t{12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutShortAt(c.bytes), c.cut);
        EXPECT_EQ(ReadFile(c.bytes).cutAt, c.cut);
    }
}

TEST(MacroFile, SlotsWithBytesTheFileCannotCarry)
{
    Table t;
    t.set(1, "MR1000,WS");
    t.set(4, std::string("MR1\x1A", 4));
    t.set(9, "MR1\rMR2");
    t.set(31, "MR1\nMR2");
    // The slots come in ascending order. CR and LF are reported as well as 0x1A, because the
    // reader takes either for a line end and would break the macro in two.
    EXPECT_EQ(SlotsTheFileCannotCarry(t), (std::vector<int>{4, 9, 31}));
    // Read back, such a file loses the 0x1A slot and everything after it.
    const FileRead back = ReadFile(WriteFile(t, "d", "t"));
    EXPECT_EQ(back.table[1], "MR1000,WS");
    // Slots are written in ascending order, so slot 1 stands before the mark in slot 4 and
    // survives, while the line of slot 31 is never reached.
    EXPECT_TRUE(back.table[31].empty());
}
