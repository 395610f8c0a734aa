// What the command editor's receive tick shows of the bytes it read.
#include "core/ReceivedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Case {
    const char *name;
    std::string bytes;
    Lines lines;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Splitter : public testing::TestWithParam<Case>
{};

TEST_P(Splitter, ShowsTheExpectedLines)
{
    EXPECT_EQ(ReceivedTextLines(GetParam().bytes), GetParam().lines);
}

// "> " starts a line ended by LF and ">>" one that is not; a CR or ETX within a line becomes a
// blank. A lone byte after the last LF is dropped, but two are shown, even as blanks. The case
// with a NUL gives its length, 9, because a string built from the literal alone would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitter,
    testing::Values(Case{"line_then_unfinished_line", "ab\r\ncd", {"> ab ", ">>cd"}},
                    Case{"trailing_etx_is_dropped", "OK\r\n\x03", {"> OK "}},
                    Case{"trailing_cr_is_dropped", "OK\n\r", {"> OK"}}, Case{"single_byte_is_not_shown", "x", {}},
                    Case{"single_lf_is_an_empty_line", "\n", {"> "}},
                    Case{"empty_lines_are_shown", "\n\n", {"> ", "> "}},
                    Case{"etx_inside_a_line_is_a_blank",
                         "P:+0000001234\r\n\x03"
                         "F:+0000000000\r\n\x03",
                         {"> P:+0000001234 ", ">  F:+0000000000 "}},
                    Case{"nothing", "", {}},
                    Case{"bytes_after_nul_are_not_shown", std::string("ab\ncd\0ef\n", 9), {"> ab", ">>cd"}},
                    Case{"two_character_unfinished_line_of_blanks", "\r\x03", {">>  "}}),
    [](const testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

// A line longer than the editor's line buffer is shown in pieces of 511 characters,
// and every character arrives in one piece or another.
TEST(Splitter, LongLinesAreSplitWithNothingLost)
{
    const std::string a(511, 'a'), b(511, 'b');
    struct Row {
        std::string bytes;
        Lines lines;
    };
    // The LF does not count towards the 511: a full line with its LF is one finished piece, while
    // one more character makes the first piece ">>" and carries the rest into the next.
    const Row rows[] = {
        {a + "\n", {"> " + a}},
        {a + "z\n", {">>" + a, "> z"}},
        {a + "z", {">>" + a, ">>z"}},  // one character left over is still shown
        {a + b + "cd\r\n", {">>" + a, ">>" + b, "> cd "}},
        {a + "\r\n", {">>" + a, ">  "}},
    };
    for (const Row &r : rows) {
        const Lines got = ReceivedTextLines(r.bytes);
        EXPECT_EQ(got, r.lines) << "input of " << r.bytes.size() << " bytes";
        // The two characters taken off are the "> " or ">>" prefix. The size is unsigned, so a
        // line without its prefix would wrap to a huge number and fail here too.
        for (const std::string &line : got)
            EXPECT_LE(line.size() - 2, ReceivedLineChars);
    }
}

}  // namespace
