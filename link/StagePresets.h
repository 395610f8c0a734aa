// The parameter presets that START loads into every controller it finds.
#pragma once

#include <cstdint>
#include <vector>

// What START loads into each controller it finds. The numbers are those StagePreset
// holds after a START.
enum class Preset : uint8_t {
    Default = 1,
    Tarsis = 2,
    Orvan = 3,
    None = 4,  // nothing is loaded
};

// The command lines of a preset, each ended by CR, in the order they are sent.
const std::vector<const char *> &PresetCommands(Preset preset);
