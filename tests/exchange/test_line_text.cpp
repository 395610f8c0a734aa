// What a script's text becomes on the line: dashes as '-', everything else that is not
// printable ASCII refused by name.
#include "exchange/LineText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TextCase {
    const char *text;
    const char *bytes;    // when it goes on the line
    const char *refusal;  // when it does not
};

// A case is named by its text as a person reads it, not by the bytes of the struct.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << exchange::Shown(c.text);
}

class LineTextCases : public ::testing::TestWithParam<TextCase>
{};

TEST_P(LineTextCases, GoesOnTheLineOrIsRefusedByName)
{
    const TextCase c = GetParam();
    const exchange::LineBytes line = exchange::ForLine(c.text);
    EXPECT_EQ(line.refusal, c.refusal);
    EXPECT_EQ(line.bytes, line.ok() ? std::string(c.bytes) : line.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineTextCases,
    ::testing::Values(TextCase{"MR1000,WS", "MR1000,WS", ""}, TextCase{"MR\u20135000", "MR-5000", ""},  // en dash
                      TextCase{"MR\u22125,MA\u20145", "MR-5,MA-5", ""},  // minus sign, em dash
                      TextCase{"MR\uFF0D5", "MR-5", ""},                 // fullwidth hyphen-minus
                      TextCase{"TP\rMR5", "", "the control byte 0x0D (CR)"},
                      TextCase{"MD3,MR3000\x01"
                               "1RM",
                               "", "the selection byte 0x01 (SOH)"},
                      TextCase{"MR5\x7F", "", "the control byte 0x7F (DEL)"},
                      TextCase{"MR\u20ac5", "", "the character \"\u20ac\" (U+20AC), which cannot go on the line"},
                      TextCase{"MR\u00e95", "", "the character \"\u00e9\" (U+00E9), which cannot go on the line"},
                      TextCase{"MR\xe9"
                               "5",
                               "", "the byte 0xE9, which is not UTF-8 text"},
                      TextCase{"MR\xe2\x80", "", "the byte 0xE2, which is not UTF-8 text"},  // cut short
                      TextCase{"MR\xc0\xad", "", "the byte 0xC0, which is not UTF-8 text"}   // overlong '-'
                      ));

TEST(LineTable, NamesTheFirstSlotThatCannotGoAndTheCopysGuardRefusesControlBytes)
{
    macro::Table set;
    set.set(1, "MR\u2013100");
    set.set(3, "MR3000\x01"
               "1RM");
    const exchange::LineTable line = exchange::ForLine(set);
    EXPECT_EQ(line.refusal, "macro 3 holds the selection byte 0x01 (SOH)");
    EXPECT_EQ(line.slot, 3);
    EXPECT_EQ(exchange::ControlByteIn(set), "macro 3 holds the selection byte 0x01 (SOH)");

    set.set(3, "MR3000");
    EXPECT_EQ(exchange::ForLine(set).table[1], "MR-100");
    EXPECT_EQ(exchange::ControlByteIn(set), "");  // the dash is ForLine's to turn into '-'
}

}  // namespace
