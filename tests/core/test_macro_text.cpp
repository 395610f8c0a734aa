// The sign trims and the listing parsers of the macro tools, against the texts the
// controller lists.
#include "core/MacroText.h"

#include <gtest/gtest.h>

using namespace macro;

namespace {

struct TrimCase {
    const char *in;
    // A run of zeros after a plus goes away in front of another digit; if nothing but zeros
    // follows, one stays: "+0001000" becomes "+1000" and "+0000000" becomes "+0".
    const char *zerosAfterPlus;
    // Only the sign goes, the zeros stay. To get from "MR+0001000" to "MR1000" the zeros must be
    // trimmed first: in "MR0001000" they no longer follow a sign, and neither zero trim would find
    // them.
    const char *plusSigns;
    // Follows the same rule as the zeros after a plus, but the minus itself is kept in the result,
    // because no other trim removes it and it carries meaning.
    const char *zerosAfterMinus;
};

// Each trim alone, on the cases of the listing (MR+0001000 -> MR1000, SV-0050 ->
// SV-50, MR-0000100 -> MR-100) and the numbers made of zeros only, which keep one zero.
const TrimCase trimCases[] = {
    {"MR+0001000", "MR+1000", "MR0001000", "MR+0001000"},
    {"SV-0050", "SV-0050", "SV-0050", "SV-50"},
    {"MR-0000100", "MR-0000100", "MR-0000100", "MR-100"},
    {"MA+0000000", "MA+0", "MA0000000", "MA+0000000"},
    {"MR-0000000", "MR-0000000", "MR-0000000", "MR-0"},
    {"MA+0", "MA+0", "MA0", "MA+0"},
    {"MA+0,MR+0000005,WS", "MA+0,MR+5,WS", "MA0,MR0000005,WS", "MA+0,MR+0000005,WS"},
    {"MR+0000000,MR-0000000", "MR+0,MR-0000000", "MR0000000,MR-0000000", "MR+0000000,MR-0"},
    {"+00+000-00", "+0+0-00", "00000-00", "+00+000-0"},
    {"MR+1000", "MR+1000", "MR1000", "MR+1000"},
    {"WA+0000010", "WA+10", "WA0000010", "WA+0000010"},
    {"SV+120000000", "SV+120000000", "SV120000000", "SV+120000000"},
    {"MC 07:", "MC 07:", "MC 07:", "MC 07:"},
    {"", "", "", ""},
    {"+", "+", "", "+"},
    {"-", "-", "-", "-"},
};

}  // namespace

TEST(MacroText, EachSignTrim)
{
    for (const TrimCase &c : trimCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TrimZerosAfterPlus(c.in), c.zerosAfterPlus);
        EXPECT_EQ(TrimPlusSigns(c.in), c.plusSigns);
        EXPECT_EQ(TrimZerosAfterMinus(c.in), c.zerosAfterMinus);
    }
}

// Leading spaces and one sign are accepted, then digits must run to the end of the text, so "7 "
// and "- 1" give no value. Nor does 99999999999999, although a 64-bit long could hold it.
TEST(MacroText, WholeNumbers)
{
    const struct {
        const char *text;
        // An optional keeps the number zero, as in "000", apart from a text that is no number.
        std::optional<long> value;
    } cases[] = {
        {"07", 7},
        {" 01", 1},
        {"  7", 7},
        {"-5", -5},
        {" -5", -5},
        {"+3", 3},
        {"40", 40},
        {"000", 0},
        {"?x", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"7 ", std::nullopt},
        {"1a", std::nullopt},
        {"0x1", std::nullopt},
        {"- 1", std::nullopt},
        {"99999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WholeNumber(c.text), c.value);
    }
}

// Stricter than WholeNumber: a number outside 0 to 31 gives no value here, so a caller gets either
// a valid slot or nothing.
TEST(MacroText, MacroNumbersThatMayBeSent)
{
    const struct {
        const char *text;
        std::optional<int> number;
    } cases[] = {
        {"0", 0},
        {"5", 5},
        {"05", 5},
        {"31", 31},
        {"32", std::nullopt},
        {"99", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {"1 ", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MacroNumber(c.text), c.number);
    }
}

// Both parsers must give the same text, with the three sign trims applied, and differ only in the
// field they cut out. Numbers such as 40 and -5 pass through unchanged, so checking the range is
// left to the caller.
TEST(MacroText, ListingLinesOfBothReaders)
{
    const struct {
        const char *line;
        // Characters 3 to 5 of the line, thus with the space before the digits: " 07" from "MC
        // 07:".
        const char *listField;
        std::optional<long> listNumber;
        // Characters 4 and 5 only, without the space. A line as short as "MC" gives an empty field
        // and no number in both parsers.
        const char *veltraField;
        std::optional<long> veltraNumber;
        const char *text;
    } cases[] = {
        {"MC 07:MR+0001000", " 07", 7, "07", 7, "MR1000"},
        {"MC 01:MA+0000000,WS", " 01", 1, "01", 1, "MA0,WS"},
        {"MC 12:MR-0000100,MR-0000000", " 12", 12, "12", 12, "MR-100,MR-0"},
        {"MC 31:SV+0006000,MA+123456789", " 31", 31, "31", 31, "SV6000,MA123456789"},
        {"MC 00:MR+0000004", " 00", 0, "00", 0, "MR4"},
        {"MC 40:MR+0000002", " 40", 40, "40", 40, "MR2"},
        {"MC -5:MR+0000003", " -5", -5, "-5", -5, "MR3"},
        {"MC ?x:MR+0000001", " ?x", std::nullopt, "?x", std::nullopt, "MR1"},
        {"MC 05:AB", " 05", 5, "05", 5, "AB"},
        {"MC 05:", " 05", 5, "05", 5, ""},
        {"MC", "", std::nullopt, "", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const ListingLine list = ParseListLine(c.line);
        EXPECT_EQ(list.field, c.listField);
        EXPECT_EQ(list.number, c.listNumber);
        EXPECT_EQ(list.text, c.text);
        const ListingLine veltra = ParseVeltraLine(c.line);
        EXPECT_EQ(veltra.field, c.veltraField);
        EXPECT_EQ(veltra.number, c.veltraNumber);
        EXPECT_EQ(veltra.text, c.text);
    }
}

// Both functions drop the five characters "MZ00:". The listed form leaves the rest as it came; the
// file form trims zeros after either sign but keeps the plus, so "MR+0001000" becomes "MR+1000"
// and not "MR1000". A reply with nothing after the prefix, or shorter than it, gives an empty
// text.
TEST(MacroText, MacroZeroReplies)
{
    const struct {
        const char *reply;
        const char *asListed;
        const char *forFile;
    } cases[] = {
        {"MZ00:MN,MR+0001000", "MN,MR+0001000", "MN,MR+1000"},
        {"MZ00:MA+0000000", "MA+0000000", "MA+0"},
        {"MZ00:SV-0000050,MR-0000000", "SV-0000050,MR-0000000", "SV-50,MR-0"},
        {"MZ00:", "", ""},
        {"MZ", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(MacroZeroAsListed(c.reply), c.asListed);
        EXPECT_EQ(MacroZeroForFile(c.reply), c.forFile);
    }
}

TEST(MacroText, SlotsKeep127Characters)
{
    EXPECT_EQ(CutToSlot(std::string(200, 'x')), std::string(127, 'x'));
    // Exactly 127 characters is the longest text that passes uncut.
    EXPECT_EQ(CutToSlot(std::string(127, 'y')), std::string(127, 'y'));
    EXPECT_EQ(CutToSlot("MR1000"), "MR1000");
}
