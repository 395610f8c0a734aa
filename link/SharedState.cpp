/*
 * Defines the shared link state and puts back its starting values: zero throughout, except
 * LastActiveAxis, which starts at 1.
 */
#include "link/SharedState.h"

uint8_t ComOpen = 0;
uint8_t RS_busy = 0;
uint8_t ComPort = 0;
uint8_t NetworkMode = 0;
uint8_t StagePreset = 0;
uint8_t ActiveAxis = 0;
uint8_t LastActiveAxis = 1;

std::array<uint8_t, MaxAxis + 1> AxisConnected{};

void ResetSharedState()
{
    ComOpen = 0;
    RS_busy = 0;
    ComPort = 0;
    NetworkMode = 0;
    StagePreset = 0;
    ActiveAxis = 0;
    LastActiveAxis = 1;
    AxisConnected.fill(0);
}
