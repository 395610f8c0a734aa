// The port assignments that the program's Ports dialog leaves in its settings file,
// read without Qt for the tools. The program writes and reads that file with Qt's INI
// settings (QSettings), which escape what they store: `\"`, `\\`, `\t`, `\xHH` (a UTF-16
// unit: `d\xefr` is "dïr"), octal `\0oo`, a value in double quotes when it holds a comma,
// a ';', a '=' or a blank at an end, `@@` for a leading '@', `%XX` in keys. This reader
// follows those rules as Qt applies them, so that a tool opens the device the program
// opens for the same COM number; tests/shell/test_settings.cpp writes the file with Qt
// and reads it back both ways.
#pragma once

#include "link/PortTable.h"

#include <string>
#include <string_view>

namespace exchange {

// For COM1..COM6 (index 0 unused): the device or URL the settings text `ini` assigns
// under [ports], as the program takes it (Qt's reading of the value, blanks trimmed,
// UTF-8), or empty where none is assigned. Empty too for what the program does not take
// as a text: a list (an unquoted comma), a typed value (`@ByteArray(…)`, `@Invalid()`),
// and every entry of a file that Qt refuses as a whole (a line that is neither a
// section, an assignment nor a comment; the program then moves that file aside).
PortTable PortAssignments(std::string_view ini);

// Where the program keeps its settings: $XDG_CONFIG_HOME/Veltra/veltra.conf, else
// ~/.config/Veltra/veltra.conf; empty when neither is an absolute path.
std::string SettingsFilePath();

}  // namespace exchange
