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
// Sent and answered by one reply line.
inline constexpr std::array<std::string_view, 16> QueryCommands = {
    "TL", "TP", "TT", "TS", "GL", "TY", "GP", "GI", "GD", "VE", "TE", "TF", "TB", "TI", "CS", "TD"};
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

// Settings that a motion command mirrors into the status row of the active axis.
struct MirrorSlot {
    int panel = 0;        // 0 = not mirrored
    const char *prefix = "";
};
MirrorSlot MirrorFor(int motionEntry);

// Text shown in the mirror panel: the prefix and at most seven characters of the
// command from its third character on ("SV6000" -> "V=6000").
std::string MirrorText(const MirrorSlot &slot, std::string_view normalised);

inline constexpr int MotionEntryRT = 12;
