#include "core/MacroFile.h"

#include "link/TextSlice.h"

#include <algorithm>

namespace macro {

namespace {
constexpr std::string_view LineEnd = "\r\n";
constexpr char EndOfFile = '\x1A';
constexpr std::string_view ZeroTag = "[MACZERO]";  // how the file manager shows macro zero
constexpr std::size_t SlotPrefix = 6;              // "[MC07]" once the spaces are gone
}  // namespace

bool Table::empty() const
{
    return std::all_of(m_slots.begin(), m_slots.end(), [](const std::string &s) { return s.empty(); });
}

std::string WriteFile(const Table &table, std::string_view date, std::string_view time)
{
    std::string out = "// Veltra Macro File, created ";
    out.append(date).append("  Time:").append(time).append(LineEnd);
    for (int n = 0; n < SlotCount; ++n) {
        if (table[n].empty())
            continue;
        out.append(n < 10 ? "[MC0" : "[MC").append(std::to_string(n)).append("] ");
        out.append(table[n]).append(LineEnd);
    }
    return out;
}

std::vector<std::string> FileLines(std::string_view bytes)
{
    if (const std::size_t eof = bytes.find(EndOfFile); eof != std::string_view::npos)
        bytes = bytes.substr(0, eof);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // CR LF (the program's own files), CR alone, or LF alone (files edited on Linux).
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(bytes.substr(start));  // the last line needs no line end
            break;
        }
        lines.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return lines;
}

std::optional<std::size_t> CutShortAt(std::string_view bytes)
{
    const std::size_t eof = bytes.find(EndOfFile);
    if (eof == std::string_view::npos)
        return std::nullopt;
    // A mark at the very end (old editors wrote one), perhaps with line ends or more
    // marks after it, cuts nothing off.
    if (bytes.find_first_not_of("\x1A\r\n", eof) == std::string_view::npos)
        return std::nullopt;
    return eof;
}

std::vector<int> SlotsTheFileCannotCarry(const Table &table)
{
    std::vector<int> slots;
    for (int n = 0; n < SlotCount; ++n)
        if (table[n].find_first_of(std::string_view("\x1A\r\n", 3)) != std::string::npos)
            slots.push_back(n);
    return slots;
}

FileRead ReadFile(std::string_view bytes)
{
    FileRead r;
    r.cutAt = CutShortAt(bytes);
    for (std::string line : FileLines(bytes)) {
        if (line.empty())
            continue;
        r.shown.push_back(CutToSlot(line));
        // The text is taken from the whole line and cut when it goes into its slot:
        // cutting the line first would lose the end of every macro over 120 characters.
        std::erase(line, ' ');
        if (CharsFromTo(line, 2, 2) == "/")
            continue;
        // Only the tag makes macro zero: a slot line whose text merely contains ZERO
        // must stay in its slot, or it would become the autostart macro.
        if (line.starts_with(ZeroTag)) {
            if (line.size() > ZeroTag.size() + 1)
                r.table.set(0, line.substr(ZeroTag.size()));
            continue;
        }
        // A two-character macro ("AB") is a macro: the copy sends it, so it must read back.
        if (line.size() <= SlotPrefix + 1)
            continue;
        const std::string field = CharsFromTo(line, 4, 5);
        const std::optional<long> n = WholeNumber(field);
        if (!n) {
            r.badNumber = true;
            r.badField = field;
            break;
        }
        if (*n > HighestMacro)
            r.overRange.push_back(*n);
        else if (*n >= 0)
            r.table.set(static_cast<int>(*n), CharsFrom(line, SlotPrefix + 1));
    }
    return r;
}

}  // namespace macro
