// One poll of the position monitor: "TP" then "TF" to the active axis, each answered by
// a 16-byte record. What each kind of failure does to the monitor is a table
// (PollEffectOf), so the monitor and any other client behave alike.
#pragma once

#include "link/Line.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace exchange {

enum class Record { Position, FollowingError };  // "TP", "TF"

enum class RecordState {
    NotReached,  // the poll ended before this step (the port was closed on a link error)
    Skipped,     // not asked for, or the active axis is not connected: its value is cleared
    Ok,          // read whole and framed
    SendError,   // the query could not be sent
    ReadError,   // the record did not arrive whole
    FrameError,  // sixteen bytes arrived, but not a record of this kind
};

struct RecordRead {
    RecordState state = RecordState::NotReached;
    uint8_t code = 0;              // the driver's code of a send or read error
    std::string record;            // the bytes read (a whole record when Ok)
    std::optional<int32_t> value;  // the record's number, when it holds one
};

// What a step's outcome does to the monitor.
struct PollEffect {
    std::string info;              // the state text; empty leaves it as it is
    bool reportLinkError = false;  // the operator is asked (ReportLinkError) about the code
    bool stopPosition = false;     // the position poll is switched off
    bool stopFollowing = false;    // the following-error poll is switched off
    bool resync = false;           // the input is discarded now and again before the next poll
};
PollEffect PollEffectOf(Record which, RecordState state);

// The value characters of a record (characters 3 to 13) as the monitor shows them: the
// leading zeros after the sign blanked, the sign and the units digit always kept.
std::string RecordValueText(const std::string &record);

// Which steps the poll makes; the effects of a failure switch steps off.
struct PollChoice {
    bool position = true;
    bool followingError = true;
};

struct PollOutcome {
    bool busy = false;  // another exchange held the line: nothing was sent
    uint8_t axis = 0;   // the axis polled
    RecordRead position, followingError;
    PollChoice after;     // the choice with the effects of this poll's failures applied
    bool resync = false;  // a failure asks for the input to be discarded before the next poll
};

// What the monitor is told during a poll. `read`: after each step that was made, before
// a link error is reported, so that the monitor shows the failure while the operator is
// asked about it. `switched`: after the step's effects on the choice are applied.
struct PollEvents {
    std::function<void(Record which, const RecordRead &read, const PollEffect &effect)> read;
    std::function<void(const PollChoice &now)> switched;
};

// One poll of the active axis. `resyncFirst` discards the input before the first query
// (a record cut short last time may still be arriving). Holds the line for its length;
// when another exchange holds it, returns `busy` at once. A link error is put to the
// operator through ReportLinkError; once the answer closed the port the poll stops.
PollOutcome PollOnce(Line &line, PollChoice choice, bool resyncFirst, const PollEvents &events = {});

}  // namespace exchange
