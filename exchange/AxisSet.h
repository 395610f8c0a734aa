// A set of axes as scripts name it: "3", "1-3,7", or "all" (the axes a search finds).
// The tools and the module read it with the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct AxisSet {
    std::vector<uint8_t> axes;  // ascending, each once; empty for "all"
    bool all = false;           // the axes a search of the whole line finds
    bool single = false;        // one number alone: its results keep the one-axis form
    std::string error;          // why the text names no set (then nothing else is set)
};

// Numbers 1 to 16 and ranges "a-b" (a <= b) joined by commas, or "all". A number out of
// range, an empty item, a reversed range or any other character is an error.
AxisSet ParseAxisSet(std::string_view text);

}  // namespace exchange
