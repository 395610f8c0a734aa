// The controllers' permanent memory (what UD stores and RT reloads), kept in a
// text file when the simulator is given one.
#pragma once

#include <array>
#include <map>
#include <string>

#include "sim/Settings.h"

namespace sim {

inline constexpr int MaxAxis = 16;  // axes 1..MaxAxis on one line
inline constexpr int MacroCount = 32;
inline constexpr std::size_t MacroMax = 127;  // characters a macro keeps

struct StoredAxis {
    Settings settings;
    std::array<std::string, MacroCount> macros;
};

// Axis number 1..MaxAxis to what that axis stored.
using Memory = std::map<int, StoredAxis>;

// A missing file is an empty memory (true). A file that is not a memory file, or
// has a bad line, leaves `out` empty, says why in `problem` and gives false.
bool loadMemory(const std::string &path, Memory &out, std::string &problem);
// Writes the whole memory through a temporary file and a rename, so that a crash
// never leaves half a file behind.
bool saveMemory(const std::string &path, const Memory &memory, std::string &problem);

}  // namespace sim
