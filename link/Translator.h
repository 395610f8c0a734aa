// The guarded command path: one command to the active controller, one text back for
// the operator. Normalises the text, refuses compound commands, sends only mnemonics
// of its tables, reads query replies itself and turns the stop command into a hold
// at the position just read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

std::string translate(const std::string &command);

// Reads the active controller's position with "TP"; failures show "err1", "err2" or
// "err3" in panel 6 of the first status row and give no position.
std::optional<int32_t> ReadPosition();
