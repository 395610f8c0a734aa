// Keeps the program's active axis in step with the controller that the line
// addresses, and turns serial failures into the operator's decision.
#pragma once

#include <cstdint>

// Makes axis n active: sends 0x01 and its address character. n = 0 goes back to the
// previously active axis (in network mode). False when axis n was not made active.
bool SelectAxis(uint8_t n);

// In network mode moves the editor's axis selector to axis n; the selector's own
// change handling then makes it active.
void CheckAxis(uint8_t n);

// Shows the failing operation and asks whether to close the port or drop the axis.
void ReportLinkError(uint8_t code);
