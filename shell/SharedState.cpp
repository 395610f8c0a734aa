/*
 * Defines variables that the program's parts share; ResetSharedState repeats their initial values,
 * so a changed default has to change in both places.
 */
#include "shell/SharedState.h"

uint8_t ComOpen = 0;
uint8_t RS_busy = 0;
uint8_t ComPort = 0;
uint8_t NetworkMode = 0;
uint8_t StagePreset = 0;
const uint8_t MaxAxis = 16;
uint8_t ActiveAxis = 0;
uint8_t LastActiveAxis = 1;

// Axis 1 has address '0', axis 16 'F'.
const std::array<char, 17> AxisAddress = {'\0', '0', '1', '2', '3', '4', '5', '6', '7', '8',
                                          '9', 'A', 'B', 'C', 'D', 'E', 'F'};
std::array<uint8_t, 17> AxisConnected{};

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
