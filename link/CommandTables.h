// The guarded command path's tables and its window-free steps: normalising a command
// text, refusing compound commands and classifying it by the three mnemonic tables.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Sent with no reply read.
inline constexpr std::array<std::string_view, 25> MotionCommands = {
    "MA", "MR", "SV", "SA", "DP", "DI", "DD", "FE", "DH", "GH", "SM", "RT", "AB",
    "UD", "MN", "MF", "DL", "LN", "LF", "LH", "LL", "BN", "BF", "EF", "EM"};
// What follows the head of a query's reply (a letter and ':').
enum class ReplyValue {
    Number,  // a decimal number that may carry a sign and leading zeros: "+0000150000"
    Text,    // printable text (VE's version)
    Digits,  // digits alone (TB's address, "0003")
};
struct QueryCommand {
    std::string_view mnemonic;
    ReplyValue value = ReplyValue::Number;
    // The reply's head letter where the command set fixes it: TP's and TF's records
    // ("P:+0000001234", "F:…"). 0: any letter; nothing else says which.
    char head = 0;
};
// Sent and answered by one reply line.
inline constexpr std::array<QueryCommand, 16> QueryCommands = {{
    {"TL"},
    {"TP", ReplyValue::Number, 'P'},
    {"TT"},
    {"TS"},
    {"GL"},
    {"TY"},
    {"GP"},
    {"GI"},
    {"GD"},
    {"VE", ReplyValue::Text},
    {"TE"},
    {"TF", ReplyValue::Number, 'F'},
    {"TB", ReplyValue::Digits},
    {"TI"},
    {"CS"},
    {"TD"},
}};
// Turned into a move to the position just read.
inline constexpr std::array<std::string_view, 1> StopCommands = {"ST"};

enum class CommandKind { NotFound, Motion, Query, Stop };

struct Classification {
    CommandKind kind = CommandKind::NotFound;
    int entry = 0;  // 1-based entry of the table that matched
};

// Upper-cases a..z, then strips every character below 33 from both ends.
std::string NormaliseCommand(std::string_view text);

bool IsCompound(std::string_view normalised);

// The tables are searched in order, motion first; a mnemonic matches anywhere inside
// the text, so "FIRST" is the stop command and "XMR5" a motion command.
Classification ClassifyCommand(std::string_view normalised);

// The controllers hold a command's number in a signed 32-bit value: a number beyond it
// would arrive as another number, or none. Empty when every number in `normalised` fits
// (leading zeros do not count); else the refusal, "ERROR: the number ... is beyond the
// controller's range (...); nothing sent", for a command that must not be sent.
std::string NumberRangeRefusal(std::string_view normalised);

// Settings that a motion command mirrors into the status row of the active axis.
struct MirrorSlot {
    int panel = 0;  // 0 = not mirrored
    const char *prefix = "";
};

struct MirrorEntry {
    int motionEntry;  // 1-based entry of MotionCommands
    std::string_view mnemonic;
    MirrorSlot slot;
};
inline constexpr std::array<MirrorEntry, 6> MirroredSettings = {{
    {3, "SV", {1, "V="}},
    {4, "SA", {2, "A="}},
    {5, "DP", {3, "p="}},
    {6, "DI", {4, "i="}},
    {7, "DD", {5, "d="}},
    {17, "DL", {6, "L="}},
}};

MirrorSlot MirrorFor(int motionEntry);

// Text shown in the mirror panel: the prefix and at most seven characters of the
// command from its third character on ("SV6000" -> "V=6000").
std::string MirrorText(const MirrorSlot &slot, std::string_view normalised);

// A reset switches the echo back on, so it is followed by "EF".
inline constexpr int MotionEntryRT = 12;

// The special entries are addressed by number; these tie each number to its mnemonic,
// so that a change of the table cannot silently move them.
constexpr bool MotionEntryIs(int entry, std::string_view mnemonic)
{
    return entry >= 1 && entry <= static_cast<int>(MotionCommands.size()) && MotionCommands[entry - 1] == mnemonic;
}
static_assert(MotionEntryIs(MotionEntryRT, "RT"));
static_assert([] {
    for (const MirrorEntry &e : MirroredSettings)
        if (!MotionEntryIs(e.motionEntry, e.mnemonic))
            return false;
    return true;
}());
