// The addressed controller's motion as the tools see it: its status word ("TS"), and
// waiting until a move has ended, asked of the controller rather than guessed from
// positions that stop changing (a slow move, or one held by a following error, reads
// the same twice).
#pragma once

#include "link/Line.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

// The status word's bit that is set while a move's profile runs.
inline constexpr long MovingBit = 2;
// How often a wait asks the controller.
inline constexpr int MovePollMs = 100;

// The value of a status reply: "S:" then a signed decimal number (the controller writes
// a sign and ten digits, "S:+0000000003"). Anything else is no status.
std::optional<long> ParseStatusReply(std::string_view line);

struct StatusRead {
    uint8_t code = 0;          // the driver's code when the query failed on the line (255: empty line)
    std::string reply;         // the line that came back
    std::optional<long> word;  // the status word, when the line is a status reply
    bool ok() const { return word.has_value(); }
    bool moving() const { return word && (*word & MovingBit) != 0; }
};
// Asks the addressed controller for its status word, as the translator asks a query:
// the receive queue discarded, "TS" sent, one reply line read; the rest of the reply
// (its ETX) is discarded once the line is quiet.
StatusRead ReadStatus(Line &line);

enum class WaitEnd {
    Ended,     // the controller says no move runs
    TimedOut,  // a move still ran when the time was up
    Stopped,   // the caller asked to stop waiting
    Failed,    // the status could not be read (`last` says why)
};
struct MoveWait {
    WaitEnd end = WaitEnd::Failed;
    StatusRead last;  // the last reading
    std::chrono::milliseconds waited{0};
};
// Asks for the status every MovePollMs until no move runs, `limit` has passed, the
// status cannot be read, or `stopRequested` says so. Returns at once when no move runs.
MoveWait WaitForMoveEnd(Line &line, std::chrono::milliseconds limit, const std::function<bool()> &stopRequested = {});

// A status read that failed, in words: "no answer (timeout)" or "not a status reply: ...".
std::string StatusFailureText(const StatusRead &read);

}  // namespace exchange
