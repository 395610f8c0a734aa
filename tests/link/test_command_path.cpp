// The window-free steps of the guarded command path and of the link error texts.
#include "link/CommandTables.h"
#include "link/LinkErrorText.h"
#include "link/PositionRecord.h"
#include "link/ReplyTrim.h"
#include "link/TextSlice.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed inputs to the pure text functions behind the command path and compares results, with
// no line, simulator or window involved. On the way out, a command is normalised, tested for a
// comma, classified by mnemonic, and its table entry then picks the status panel that mirrors the
// setting. On the way back, replies are shortened, position records become numbers and link error
// codes become text. The tests share no state, so they can run in any order.
TEST(TextSlice, CountsFromOneAndClips)
{
    // Positions 3 to 13 are the sign and ten digits of a position record; positions 1 and 2 hold
    // its "P:".
    EXPECT_EQ(CharsFromTo("P:+0000001234\r\n\x03", 3, 13), "+0000001234");
    EXPECT_EQ(CharsFromTo("abc", 2, 10), "bc");
    EXPECT_EQ(CharsFromTo("abc", 4, 5), "");
    // A start of 0 gives nothing; it is not moved up to 1, which would have given "ab".
    EXPECT_EQ(CharsFromTo("abc", 0, 2), "");
    EXPECT_EQ(CharsFrom("SV6000", 3, 7), "6000");
    // The last argument of CharsFrom is a count, not an end position: seven characters from the
    // third are "1350000", while positions 3 to 7 would be only "13500".
    EXPECT_EQ(CharsFrom("SA13500001234", 3, 7), "1350000");
    EXPECT_EQ(CharsFrom("SV", 3, 7), "");
}

struct NormaliseCase {
    const char *text;
    const char *normalised;
};

TEST(Translator, NormalisesCaseAndEnds)
{
    // Control characters are stripped from the ends just as blanks are, so the \x01, \x02 and \x1f
    // around "st" disappear.
    const NormaliseCase cases[] = {
        {"tp", "TP"},
        {"  TP  ", "TP"},
        {"sv 6000", "SV 6000"},
        {"\tmr-10000\r", "MR-10000"},
        {"\x01\x02st\x1f", "ST"},
        {"a b", "A B"},  // inner blanks stay
        {"", ""},
        {"   \r\n", ""},
        {"\xe4m", "\xe4M"},  // only a..z change case
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormaliseCommand(c.text), c.normalised) << "text: " << c.text;
}

struct ClassifyCase {
    const char *text;  // already normalised
    CommandKind kind;
    // Counted within the table that kind names, so 1 is ST for Stop but MA for Motion; it is 0
    // with NotFound.
    int entry;
};

TEST(Translator, ClassifiesByTablesInOrderAnywhereInText)
{
    // The motion table is searched first, then queries, then stop. "TPMA5" holds the query TP at
    // its start, yet MA makes it a motion command.
    const ClassifyCase cases[] = {
        {"TP", CommandKind::Query, 2},     {"SV 6000", CommandKind::Motion, 3}, {"MR10000", CommandKind::Motion, 2},
        {"EM1", CommandKind::Motion, 25},  {"RT", CommandKind::Motion, 12},     {"DL2000", CommandKind::Motion, 17},
        {"CS", CommandKind::Query, 15},    {"TD", CommandKind::Query, 16},      {"ST", CommandKind::Stop, 1},
        {"FIRST", CommandKind::Stop, 1},    // holds S,T in a row and nothing else known
        {"TEST", CommandKind::Query, 11},   // TE is a query, found before ST
        {"TPMA5", CommandKind::Motion, 1},  // motion mnemonics win wherever they stand
        {"XMR5", CommandKind::Motion, 2},  {"TM", CommandKind::NotFound, 0},     // macro listings are not for this path
        {"TZ", CommandKind::NotFound, 0},  {"MD5,MR1", CommandKind::Motion, 2},  // (refused earlier as compound)
        {"XX", CommandKind::NotFound, 0},  {"", CommandKind::NotFound, 0},
    };
    for (const auto &c : cases) {
        const Classification got = ClassifyCommand(c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
        EXPECT_EQ(got.entry, c.entry) << c.text;
    }
}

TEST(Translator, CompoundCommandsAreRecognisedByAnyComma)
{
    EXPECT_TRUE(IsCompound("DP35,DI0,DD0"));
    EXPECT_TRUE(IsCompound(","));
    EXPECT_FALSE(IsCompound("DP35"));
}

TEST(Translator, MirrorsSettingsIntoTheirPanels)
{
    struct Row {
        const char *command;
        // 0 means the command has no panel, and shown is then not compared.
        int panel;
        const char *shown;
    } rows[] = {
        {"SV6000", 1, "V=6000"},
        {"SV 6000", 1, "V= 6000"},
        {"SA1350000", 2, "A=1350000"},
        {"SA13500009999", 2, "A=1350000"},  // the row shows seven characters at most
        {"DP35", 3, "p=35"},
        {"DI0", 4, "i=0"},
        {"DD300", 5, "d=300"},
        {"DL2000", 6, "L=2000"},
        {"MR10", 0, ""},
        {"RT", 0, ""},
    };
    for (const auto &r : rows) {
        const Classification c = ClassifyCommand(r.command);
        // MirrorFor receives the entry without its kind, so a number from another table would pick
        // a wrong panel; the assertion ends the test before that can happen.
        ASSERT_EQ(c.kind, CommandKind::Motion) << r.command;
        const MirrorSlot slot = MirrorFor(c.entry);
        EXPECT_EQ(slot.panel, r.panel) << r.command;
        if (slot.panel) {
            // The value starts at the third character of the command, so the blank in "SV 6000" is
            // kept and shows as "V= 6000".
            EXPECT_EQ(MirrorText(slot, r.command), r.shown);
        }
    }
}

TEST(TrimReply, ShortensHeadSignAndZeros)
{
    // A plus sign is dropped and a minus kept, and only zeros directly behind the sign go:
    // "V:+0000006000" keeps its last three. The four characters counted include the plus, as in
    // "V:+0".
    const std::pair<const char *, const char *> cases[] = {
        {"V:+0000006000", "V:6000"},
        {"A:+0001350000", "A:1350000"},
        {"p:+0000000035", "p:35"},
        {"V:+0000000000", "V:0"},  // stops at 4 characters: one zero stays
        {"V:-0000000150", "V:-150"},
        {"V:-0000000000", "V:-"},  // an all-zero negative value loses every zero
        {"V:+0", "V:"},            // already 4 long: the stop is only on becoming 4
        {"+0", ""},
        {"B:0003", "B:0003"},  // no sign: untouched
        {"ERROR[translate]:RS_getStringLF", "ERROR[translate]:RS_getStringLF"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TrimReply(in), out) << in;
}

TEST(LinkErrorText, EveryCodeByFamilyAndDetail)
{
    // Indexed by the high four bits of the code. Entry 0 and those after 8 are null, so the range
    // check below must come before any use.
    const char *families[16] = {nullptr,
                                "ERROR[init]:",
                                "ERROR[setBuffer]:",
                                "ERROR[EOF]:",
                                "ERROR[getChar]:",
                                "ERROR[getstring]:",
                                "ERROR[sendchar]:",
                                "ERROR[sendstring]:",
                                "ERROR[sendstringE]:"};
    const char *details[16] = {"unknown", "readfile", "writefile", "timeout", "length", "content"};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        const int family = code >> 4;
        // Code 0x43 has family 4 and detail 3, giving "ERROR[getChar]:timeout". A code outside
        // families 1 to 8 is led by its whole value in decimal, so 0x0F starts with "15".
        const std::string head =
            (family >= 1 && family <= 8) ? families[family] : std::to_string(code) + " ERROR[anywhere]:";
        const int low = code & 0x0F;
        // Details above 5 have null entries, and building a string from null is undefined, so they
        // take the same word as detail 0.
        const std::string tail = low <= 5 ? details[low] : "unknown";
        EXPECT_EQ(LinkErrorText(static_cast<uint8_t>(code)), head + tail) << "code " << code;
    }
    // The codes that reach the operator in practice, spelled out.
    EXPECT_EQ(LinkErrorText(0x41), "ERROR[getChar]:readfile");
    EXPECT_EQ(LinkErrorText(0x43), "ERROR[getChar]:timeout");
    EXPECT_EQ(LinkErrorText(0x51), "ERROR[getstring]:readfile");
    EXPECT_EQ(LinkErrorText(0x53), "ERROR[getstring]:timeout");
    EXPECT_EQ(LinkErrorText(0x72), "ERROR[sendstring]:writefile");
    EXPECT_EQ(LinkErrorText(0x74), "ERROR[sendstring]:length");
    EXPECT_EQ(LinkErrorText(255), "255 ERROR[anywhere]:unknown");
    EXPECT_EQ(LinkErrorText(0x5A), "ERROR[getstring]:unknown");
    EXPECT_EQ(LinkErrorText(0x0F), "15 ERROR[anywhere]:unknown");
}

TEST(PositionRecord, TakesOnlyWellFormedDecimalRecords)
{
    // With "P:" and an eleven-character value, these three bytes make a record of exactly 16.
    const std::string etx = "\r\n\x03";
    struct Row {
        std::string record;
        // Empty when the record must be refused, which keeps a bad record distinct from a true
        // position of 0.
        std::optional<int32_t> position;
    } rows[] = {
        {"P:+0000001234" + etx, 1234},
        {"P:-0000001234" + etx, -1234},
        {"P:00000001234" + etx, 1234},
        {"P:+0000000000" + etx, 0},
        {"P:+2147483647" + etx, INT32_MAX},
        {"P:-2147483648" + etx, INT32_MIN},
        {"P:+2147483648" + etx, std::nullopt},  // beyond 32 bits
        {"F:+0000001234" + etx, std::nullopt},  // a following-error record
        {"P:+0000001234\r\nX", std::nullopt},   // sixteenth is not ETX
        {"P:+00ab001234" + etx, std::nullopt},
        {"P:   00001234" + etx, std::nullopt},
        {"P:+" + std::string(10, ' ') + etx, std::nullopt},
        {"P:+000001234" + etx, std::nullopt},  // 15 bytes
        {"", std::nullopt},
    };
    // The refused rows mostly keep the full 16 bytes, so it is their content that fails: three
    // blanks and eight digits still fill the eleven-character value field.
    for (const auto &r : rows)
        EXPECT_EQ(ParsePositionRecord(r.record), r.position) << r.record;
}

}  // namespace
