// Comparing a macro file's table with a controller's, slot by slot, in the form in
// which both would go to the controller. No windows here.
#pragma once

#include "core/MacroFile.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace macro {

// The copy sends a file slot only when it holds at least this many characters.
inline constexpr std::size_t ShortestSent = 2;

// A macro text in the form that compares: spaces removed, every number written as the
// controller lists it (sign and seven digits) and then shortened by the three sign
// trims with their zero rule. So "MR 1000", "MR+1000", "MR01000" and the listed
// "MR+0001000" all compare as "MR1000", and "MA+0000000" as "MA0".
std::string ComparableText(std::string_view text);

enum class SlotState { Empty, Identical, Different, OnlyInFile, OnlyInController };

struct SlotComparison {
    int slot = 0;
    SlotState state = SlotState::Empty;
    std::string file;        // comparable form of the file's text ("" when not defined)
    std::string controller;  // comparable form of the controller's text
    // Per character of `file` and `controller`: true where it is not part of what the
    // two have in common (a longest common subsequence), i.e. where they differ.
    std::vector<bool> fileMarks, controllerMarks;
};

// All 32 slots. A file slot shorter than ShortestSent counts as not defined, since the
// copy would not send it.
std::array<SlotComparison, SlotCount> CompareTables(const Table &file, const Table &controller);

// The result of reading a controller back after a copy.
struct Verification {
    int identical = 0;
    std::vector<SlotComparison> problems;  // the slots that fail, in slot order
    bool passed() const { return problems.empty(); }
};

// After "clear && copy" (`cleared`) the controller must hold exactly the file's
// macros; after "overwrite" it must hold every file macro, and macros the file does
// not have are the controller's own and no fault.
Verification VerifyCopy(const Table &file, const Table &controller, bool cleared);

// The line that ends a verified copy: "verified: N macros identical", or
// "NOT verified: slot 7 differs, slot 12 missing, slot 3 not in the file".
std::string VerificationText(const Verification &v);

}  // namespace macro
