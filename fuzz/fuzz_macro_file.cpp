// The macro file reader on arbitrary file bytes, and a table written by the writer must
// read back as it was.
#include "core/MacroFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const macro::FileRead r = macro::ReadFile(bytes);
    for (const std::string &s : r.shown)
        if (s.empty() || s.size() > macro::TextMax)
            std::abort();
    for (int n = 0; n < macro::SlotCount; ++n)
        if (r.table[n].size() > macro::TextMax)
            std::abort();
    for (long n : r.overRange)
        if (n <= macro::HighestMacro)
            std::abort();

    // The same bytes as a table: 0xFE separates the slots' texts. Bytes that a macro
    // text cannot hold in the file (blank, CR, LF, end-of-file) are left out, and a text
    // of one character is no macro the controller could run.
    macro::Table table;
    int slot = 0;
    std::string text;
    auto put = [&] {
        if (text.size() >= 2 && slot < macro::SlotCount)
            table.set(slot, text);
        ++slot;
        text.clear();
    };
    for (char c : bytes) {
        if (c == '\xFE')
            put();
        else if (c != ' ' && c != '\r' && c != '\n' && c != '\x1A')
            text.push_back(c);
    }
    put();
    const std::string file = macro::WriteFile(table, "24/05/2024", "14:03:07");
    const macro::FileRead back = macro::ReadFile(file);
    if (back.badNumber || !back.overRange.empty() || !(back.table == table))
        std::abort();
    return 0;
}
