// The parameter presets that START loads into every controller it finds.
#pragma once

#include <cstdint>
#include <vector>

// StagePreset for an item of the "Initialize to :" list: "do nothing" 4, "Tarsis" 2,
// "Orvan" 3, "Default" 1.
uint8_t PresetForStageOption(int itemIndex);

// The command lines of a preset, each ended by CR, in the order they are sent.
const std::vector<const char *> &PresetCommands(uint8_t stagePreset);
