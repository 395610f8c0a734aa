#include "link/StagePresets.h"

uint8_t PresetForStageOption(int itemIndex)
{
    switch (itemIndex) {
    case 1: return 2;   // Tarsis
    case 2: return 3;   // Orvan
    case 3: return 1;   // Default
    default: return 4;  // do nothing
    }
}

const std::vector<const char *> &PresetCommands(uint8_t stagePreset)
{
    static const std::vector<const char *> none;
    static const std::vector<const char *> defaults = {"LH,LN\r", "DP35,DI0,DD0\r", "DL2000\r",  "DH\r",
                                                       "MN\r",    "SV6000\r",       "SA150000\r"};
    static const std::vector<const char *> tarsis = {"DP50,DI20,DD300\r", "DL2000\r",   "DH\r",
                                                     "BF,MN\r",           "SV150000\r", "SA1350000\r"};
    static const std::vector<const char *> orvan = {"DP130,DI20,DD320\r", "DL2000\r",  "DH\r", "BF,MN\r",
                                                    "SV60000\r",          "SA500000\r"};
    switch (stagePreset) {
    case 1: return defaults;
    case 2: return tarsis;
    case 3: return orvan;
    default: return none;
    }
}
