// The command editor's history: a ring of 30 slots of at most 128 characters, the
// slot of the current entry, and whether the operator is walking the ring with the
// arrow keys. No windows: the editor shows what this holds.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// True when text sorts after a text of one blank, byte by byte (unsigned) with a
// proper prefix sorting first: empty text, a lone blank and a text that begins with a
// control character do not; "  " and " x" do.
bool SortsAfterBlank(std::string_view text);

class CommandHistory
{
public:
    static constexpr int Slots = 30;
    static constexpr std::size_t SlotChars = 128;

    // Enter in the command line: stores text when it sorts after one blank. A new
    // command goes to the next slot (29 wraps to 0); a recalled one (browsing)
    // overwrites its own slot. Stores at most SlotChars characters and ends browsing.
    // True when the text was stored.
    bool enter(std::string_view text);

    // Up: the first press after a store stays on the stored entry, each further press
    // steps back one slot (0 wraps to 29). Before anything was stored there is no
    // entry to step back from, so the index stays at -1.
    void up();
    // Down: one slot forward on every press (29 wraps to 0).
    void down();

    // The current entry, slot HistoryIndex(); empty while the index is -1.
    const std::string &current() const { return entryBefore(0); }
    // The entry k slots before the current one (k = 0 is the current entry).
    const std::string &entryBefore(int k) const;
    const std::string &slot(int i) const { return m_slots.at(static_cast<std::size_t>(i)); }

    // -1 until the first store, then 0..29.
    int HistoryIndex() const { return m_index; }
    bool HistoryBrowsing() const { return m_browsing; }

private:
    std::array<std::string, Slots> m_slots{};
    int m_index = -1;
    bool m_browsing = false;
};
