// Text that a script gives for the line (a command, a macro text), checked and made into
// the line's bytes before anything is sent. The controllers read printable ASCII; a
// control byte in the middle of a text would end its command line early (CR, LF) or
// select another controller (0x01), so the rest would run as commands of their own on
// whatever controller then listens.
#pragma once

#include "core/MacroFile.h"

#include <string>
#include <string_view>

namespace exchange {

struct LineBytes {
    std::string bytes;    // what goes on the line, when nothing was refused
    std::string refusal;  // why not, naming the character or byte: "the selection byte 0x01 (SOH)"
    bool ok() const { return refusal.empty(); }
};

// `text` is UTF-8 where it decodes as such. Typographic minus signs and dashes (U+2010 to
// U+2014, U+2212, U+FE63, U+FF0D) become '-', as the program's edit fields make them: a
// move pasted with an en dash before its number is a negative move. Any other character
// outside printable ASCII, every control byte, and a byte that is not UTF-8 refuse the
// whole text.
LineBytes ForLine(std::string_view text);

// Bytes as a person may read them in a message: printable ASCII as it is, CR, LF and
// backslash as \r, \n and \\, every other byte as \xHH. Always valid UTF-8.
std::string Shown(std::string_view bytes);

// The same for every macro of a set: the set as it goes on the line, or the refusal of
// the first slot that holds something that cannot go ("macro 3: the selection byte
// 0x01 (SOH)"); then nothing of the set may be sent.
struct LineTable {
    macro::Table table;
    std::string refusal;
    int slot = -1;  // the slot refused
    bool ok() const { return refusal.empty(); }
};
LineTable ForLine(const macro::Table &set);

// The first control byte (below 0x20, or DEL) in a macro of `set`, named with its slot;
// empty when there is none. The macro copy's own last guard: its callers hand it a set
// that has been through ForLine, which refuses bytes above 0x7F as well.
std::string ControlByteIn(const macro::Table &set);

}  // namespace exchange
