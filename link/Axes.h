// The numbers every line shares: the axes a line can address and the COM ports.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t MaxAxis = 16;   // highest valid axis number
inline constexpr int PortCount = 6;      // COM1..COM6
inline constexpr int StatusRowAxes = 4;  // axes 1..4 have a status row in the main window

// Index 1..MaxAxis; entry 0 is unused so that axis n reads as AxisAddress[n].
inline constexpr std::array<char, MaxAxis + 1> AxisAddress = {'\0', '0', '1', '2', '3', '4', '5', '6', '7',
                                                              '8',  '9', 'A', 'B', 'C', 'D', 'E', 'F'};
