// Program-wide link and controller state.
//
// Plain one-byte variables that every window reads and assigns directly; nothing
// announces a change, each window shows the current values the next time it acts.
// All access happens on the one user-interface thread.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t MaxAxis = 16;   // highest valid axis number
inline constexpr int PortCount = 6;      // COM1..COM6
inline constexpr int StatusRowAxes = 4;  // axes 1..4 have a status row in the main window

extern uint8_t ComOpen;         // a port is open and configured by RS_init
extern uint8_t RS_busy;         // an exchange holds the line; only exchange::LineOwner sets and clears it
extern uint8_t ComPort;         // COM number 1..PortCount for the next RS_init; 0 = none chosen yet
extern uint8_t NetworkMode;     // several controllers share the line
extern uint8_t StagePreset;     // 1 Default, 2 Tarsis, 3 Orvan, 4 none; 0 until the first START
extern uint8_t ActiveAxis;      // axis the line addresses now, 1..MaxAxis; 0 = none
extern uint8_t LastActiveAxis;  // axis active before the last change made by SelectAxis

// Index 1..MaxAxis; entry 0 is unused so that axis n reads as AxisAddress[n].
inline constexpr std::array<char, MaxAxis + 1> AxisAddress = {'\0', '0', '1', '2', '3', '4', '5', '6', '7',
                                                              '8',  '9', 'A', 'B', 'C', 'D', 'E', 'F'};
extern std::array<uint8_t, MaxAxis + 1> AxisConnected;  // axis n answered the last probe made of it

// Puts every variable back to its value at program start (used by tests).
void ResetSharedState();
