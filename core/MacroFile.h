// The macro file: the two 32-slot macro tables, the file's bytes as the writer
// produces them, and the reader's line rules. No windows and no file access here;
// the file manager supplies the date and time texts and does the reading and writing.
//
// Layout: a header line, then one line per defined slot, every line ended by CR LF:
//   // Veltra Macro File, created 24/05/2024  Time:14:03:07
//   [MC00] MN,MR+1000
//   [MC07] MR1000,WS
#pragma once

#include "core/MacroText.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macro {

// Slot n holds macro n (slot 0 is macro zero); an empty text is no macro.
class Table
{
public:
    const std::string &operator[](int n) const { return m_slots.at(static_cast<std::size_t>(n)); }
    // Keeps the first TextMax characters of `text`.
    void set(int n, std::string_view text) { m_slots.at(static_cast<std::size_t>(n)) = CutToSlot(text); }
    void clear() { m_slots.fill({}); }
    bool empty() const;
    bool operator==(const Table &) const = default;

private:
    std::array<std::string, SlotCount> m_slots;
};

// The filter of both file dialogs, as pairs of description and pattern joined by '|'.
inline constexpr std::string_view FileFilter =
    "Veltra Macro File (*.VMF)|*.VMF|Veltra Data files (*.VDF)|*.VDF|Veltra parameter file (*.VPF)|*.VPF";
// Added by the save dialog to a name typed without an extension.
inline constexpr std::string_view SaveExtension = "MAC";

// The whole file for `table`: the header with the given date and time texts, then the
// defined slots in ascending order.
std::string WriteFile(const Table &table, std::string_view date, std::string_view time);

// The lines of a file's bytes: a line ends at CR, at CR LF or at a lone LF, and the byte
// 0x1A ends the file.
std::vector<std::string> FileLines(std::string_view bytes);

// Where an end-of-file mark (0x1A) cuts the file short: its offset when something other
// than line ends and more marks follows it, none otherwise.
std::optional<std::size_t> CutShortAt(std::string_view bytes);

// The slots whose text holds a byte that a macro file cannot carry: 0x1A would end the
// file there, CR and LF would end the line.
std::vector<int> SlotsTheFileCannotCarry(const Table &table);

// The largest file taken as a macro file. Thirty-two slots of 127 characters with their
// tags and line ends, and the header, come to under 5 KB; a file this large is not one.
inline constexpr std::size_t LargestFile = 256 * 1024;

// What reading a file gives.
struct FileRead {
    Table table;
    std::vector<std::string> shown;    // the non-empty lines, cut to TextMax, spaces kept
    std::vector<long> overRange;       // numbers over 31 met (such lines are not stored)
    bool badNumber = false;            // reading stopped at a line whose number does not convert
    std::string badField;              // that line's characters 4 and 5
    std::optional<std::size_t> cutAt;  // an end-of-file mark cut the file short here (CutShortAt)
};

// Reads a macro file's bytes. Per line (empty lines skipped): shown (cut to TextMax),
// then its spaces removed; a line whose second character is '/' is a comment; a
// line starting "[MACZERO]" with a text of 2 or more characters sets macro zero; any
// other line longer than 7 characters is a slot line: characters 4 and 5 are the slot
// number, the text starts at character 7. Slot numbers below 0 are skipped, over 31
// reported in `overRange`, and neither is stored.
FileRead ReadFile(std::string_view bytes);

}  // namespace macro
