// The guarded command path: one command to the active controller, one text back for
// the operator. Normalises the text, refuses compound commands and numbers beyond the
// controller's range, sends only mnemonics of its tables, reads query replies itself and turns the stop command into a hold
// at the position just read.
#pragma once

#include "link/Line.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

std::string translate(Line &line, const std::string &command);

// translate's query and stop steps with their outcomes as values, for callers that tell
// a failure their own way (the command-line tool, the Python module).
// A query: the input discarded, the query sent, one reply line read. `code` is 0 with
// the line, or the driver's code of the failure (reported as a link error first), or
// rs::EmptyLine for an empty line; `sendFailed` tells a failed send from a failed read.
struct QueryReply {
    uint8_t code = 0;
    bool sendFailed = false;
    std::string line;
};
QueryReply SendQuery(Line &line, const std::string &normalised);
// A motion command: sent, mirrored and followed as translate does; `code` is the
// driver's code when the send failed (reported as a link error first).
struct MotionReply {
    uint8_t code = 0;
    std::string text;  // translate's text for it
};
MotionReply SendMotion(Line &line, const std::string &normalised);
// The stop: a hold ("MA" at the position just read), or, when no position could be
// read, an abort ("AB"); `position` is empty then.
struct StopReply {
    std::optional<int32_t> position;
    std::string text;  // translate's text for it
};
StopReply StopMotor(Line &line, const std::string &normalised);

// Reads the active controller's position with "TP"; failures show "err1", "err2" or
// "err3" in panel 6 of the first status row and give no position.
std::optional<int32_t> ReadPosition(Line &line);

// Told after translate has sent a command that moves or stops the motor (MA, MR, GH,
// FE, AB, EM and the stop command), with the command as the operator gave it after
// normalising ("MR10000", "ST"). The position plot marks these on its time axis.
// It is called after the command went over the line and adds no byte of its own;
// nothing is installed by default, and an empty hook removes the installed one. Each
// line has its own (Line::setMotionSentHook); this one installs the program line's.
void SetMotionSentHook(MotionSentHook hook);
