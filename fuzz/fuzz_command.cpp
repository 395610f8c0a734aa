// The command path's window-free steps on arbitrary command texts: normalising,
// the compound check, classification and the mirror text.
#include "link/CommandTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Normalises arbitrary bytes, classifies the result and, for a motion, builds its mirror text,
// aborting when a checked property fails so that the fuzzer keeps the input. Text that matches no
// command ends the run early, having no table entry to check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::string n = NormaliseCommand(text);
    if (NormaliseCommand(n) != n)
        std::abort();  // normalising twice changes nothing
    // The casts keep bytes from 0x80 up from counting as negative, and so below 33, where char is
    // signed.
    if (!n.empty() && (static_cast<unsigned char>(n.front()) < 33 || static_cast<unsigned char>(n.back()) < 33))
        std::abort();
    for (char c : n)
        if (c >= 'a' && c <= 'z')
            std::abort();
    (void)IsCompound(n);
    // Compound texts are classified too, since the check's answer is dropped.
    const Classification c = ClassifyCommand(n);
    std::string_view mnemonic;
    switch (c.kind) {
    case CommandKind::NotFound: return 0;
    case CommandKind::Motion:
        // Entries count from 1: entry 1 reads element 0, and 0 would wrap to a huge index.
        if (c.entry < 1 || c.entry > static_cast<int>(MotionCommands.size()))
            std::abort();
        mnemonic = MotionCommands[static_cast<std::size_t>(c.entry - 1)];
        break;
    case CommandKind::Query:
        if (c.entry < 1 || c.entry > static_cast<int>(QueryCommands.size()))
            std::abort();
        mnemonic = QueryCommands[static_cast<std::size_t>(c.entry - 1)].mnemonic;
        break;
    case CommandKind::Stop:
        if (c.entry < 1 || c.entry > static_cast<int>(StopCommands.size()))
            std::abort();
        mnemonic = StopCommands[static_cast<std::size_t>(c.entry - 1)];
        break;
    }
    if (n.find(mnemonic) == std::string::npos)
        std::abort();
    if (c.kind == CommandKind::Motion) {
        const MirrorSlot slot = MirrorFor(c.entry);
        const std::string shown = MirrorText(slot, n);
        // A 3-character prefix allows at most 10 characters; panel 0 is exempt.
        if (slot.panel != 0 && shown.size() > std::string_view(slot.prefix).size() + 7)
            std::abort();
    }
    return 0;
}
