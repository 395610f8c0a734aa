/*
 * Maps a preset to its fixed command list; the lists are built on the first call and last until
 * exit, so the returned reference stays valid.
 */
#include "link/StagePresets.h"

const std::vector<const char *> &PresetCommands(Preset preset)
{
    static const std::vector<const char *> none;
    static const std::vector<const char *> defaults = {"LH,LN\r", "DP35,DI0,DD0\r", "DL2000\r",  "DH\r",
                                                       "MN\r",    "SV6000\r",       "SA150000\r"};
    static const std::vector<const char *> tarsis = {"DP50,DI20,DD300\r", "DL2000\r",   "DH\r",
                                                     "BF,MN\r",           "SV150000\r", "SA1350000\r"};
    static const std::vector<const char *> orvan = {"DP130,DI20,DD320\r", "DL2000\r",  "DH\r", "BF,MN\r",
                                                    "SV60000\r",          "SA500000\r"};
    switch (preset) {
    case Preset::Default: return defaults;
    case Preset::Tarsis: return tarsis;
    case Preset::Orvan: return orvan;
    // None, and a value outside the enum such as 0, falls through to the empty list.
    case Preset::None: break;
    }
    return none;
}
