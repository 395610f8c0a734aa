// The program line's link and controller state under the names the windows use.
//
// Plain one-byte variables that every window reads and assigns directly; nothing
// announces a change, each window shows the current values the next time it acts. Each
// is a field of the program line (ProgramLine(), link/SerialDriver.h); all access
// happens on the one user-interface thread.
#pragma once

#include "link/Axes.h"

#include <array>
#include <cstdint>

extern uint8_t &ComOpen;         // a port is open and configured by RS_init
extern uint8_t &RS_busy;         // an exchange holds the line; only exchange::LineOwner sets and clears it
extern uint8_t &ComPort;         // COM number 1..PortCount for the next RS_init; 0 = none chosen yet
extern uint8_t &NetworkMode;     // several controllers share the line
extern uint8_t &StagePreset;     // 1 Default, 2 Tarsis, 3 Orvan, 4 none; 0 until the first START
extern uint8_t &ActiveAxis;      // axis the line addresses now, 1..MaxAxis; 0 = none
extern uint8_t &LastActiveAxis;  // axis active before the last change made by SelectAxis
extern std::array<uint8_t, MaxAxis + 1> &AxisConnected;  // axis n answered the last probe made of it

// Puts every variable back to its value at program start (used by tests).
void ResetSharedState();
