// The guarded command path: one command to the active controller, one text back for
// the operator. Normalises the text, refuses compound commands, sends only mnemonics
// of its tables, reads query replies itself and turns the stop command into a hold
// at the position just read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

std::string translate(const std::string &command);

// Reads the active controller's position with "TP"; failures show "err1", "err2" or
// "err3" in panel 6 of the first status row and give no position.
std::optional<int32_t> ReadPosition();

// The stop command's exchange: the position read, then a move to it ("MA" and the
// position, CR CR) that holds the motor there; when no position can be read, "AB".
struct StopOutcome {
    std::optional<int32_t> heldAt;  // the position held; none when the motion was aborted
    uint8_t sendError = 0;          // the driver's code when the stopping line could not be sent
};
StopOutcome StopMotor();

// Told after translate has sent a command that moves or stops the motor (MA, MR, GH,
// FE, AB, EM and the stop command), with the command as the operator gave it after
// normalising ("MR10000", "ST"). The position plot marks these on its time axis.
// It is called after the command went over the line and adds no byte of its own;
// nothing is installed by default, and an empty hook removes the installed one.
using MotionSentHook = std::function<void(const std::string &command)>;
void SetMotionSentHook(MotionSentHook hook);
