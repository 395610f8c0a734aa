// The texts of the controller's macro listings ("TZ", "TM") as the macro tools read
// them: the sign trims, the number fields and the macro texts. No windows here.
//
// A listing line looks like "MC 07:MR+0001000": the controller writes every number
// of a macro as a sign and at least seven digits, and the trims shorten them again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace macro {

inline constexpr int SlotCount = 32;  // macros 0..31
inline constexpr int HighestMacro = SlotCount - 1;
inline constexpr std::size_t TextMax = 127;  // characters a macro keeps

// The three sign trims. Each deletes the zeros that follow its sign, or the signs
// themselves, everywhere in the text ("MR+0001000" -> "MR+1000" -> "MR1000",
// "SV-0050" -> "SV-50"). A number made of zeros only keeps one zero, so that
// "MA+0000000" still means "MA0" and not "MA".
std::string TrimZerosAfterPlus(std::string s);
std::string TrimPlusSigns(std::string s);
std::string TrimZerosAfterMinus(std::string s);

// A whole number as the listing readers accept it: leading blanks, an optional sign,
// at least one digit and nothing after the digits. Empty when it does not convert.
std::optional<long> WholeNumber(std::string_view text);

// A macro number that Store, Execute and the copy may send: a whole number 0..31.
std::optional<int> MacroNumber(std::string_view text);

// One line of a "TM" listing, taken apart.
struct ListingLine {
    std::string field;           // the number field as received
    std::optional<long> number;  // its value; empty when it does not convert
    std::string text;            // the macro text: all three trims, then the first 6 characters dropped
};

// The macro manager's reading: the number field is characters 3 to 5.
ListingLine ParseListLine(std::string_view line);
// The file manager's reading: the number field is characters 4 and 5.
ListingLine ParseVeltraLine(std::string_view line);

// Macro zero from the "TZ" reply line ("MZ00:" and the text). The macro manager
// shows the text as it came; the file manager shortens its numbers but keeps the
// plus signs (zeros after plus, zeros after minus).
std::string MacroZeroAsListed(std::string_view line);
std::string MacroZeroForFile(std::string_view line);

// Every text that goes into a macro slot keeps at most TextMax characters.
std::string CutToSlot(std::string_view text);

}  // namespace macro
