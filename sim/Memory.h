// The controllers' permanent memory (what UD stores and RT reloads), kept in a
// text file when the simulator is given one.
#pragma once

#include <array>
#include <map>
#include <string>

namespace sim {

inline constexpr int MacroCount = 32;
inline constexpr std::size_t MacroMax = 127;  // characters a macro keeps

struct Settings {
    long sv = 6000;    // velocity, counts/s
    long sa = 150000;  // acceleration, counts/s^2
    long dp = 35, di = 0, dd = 0;
    long dl = 2000;   // integration limit
    long sm = 10000;  // maximum following error; 0 switches the check off
    bool limitsOn = false;
    bool limitsHigh = true;
    bool operator==(const Settings &) const = default;
};

struct StoredAxis {
    Settings settings;
    std::array<std::string, MacroCount> macros;
};

// Axis number 1..16 to what that axis stored.
using Memory = std::map<int, StoredAxis>;

// A missing file is an empty memory (true). A file that is not a memory file, or
// has a bad line, leaves `out` empty, says why in `problem` and gives false.
bool loadMemory(const std::string &path, Memory &out, std::string &problem);
// Writes the whole memory through a temporary file and a rename, so that a crash
// never leaves half a file behind.
bool saveMemory(const std::string &path, const Memory &memory, std::string &problem);

}  // namespace sim
