// The addressed controller's motion as the tools see it, from what the command set
// defines: TD (the dynamic target, where the profile has got to), TT (the target) and TE
// (the error, the distance from the target). The profile runs while TD differs from TT;
// a move has ended once, in addition, TE stays within a band. Waiting asks the controller
// rather than guessing from positions that stop changing (a slow move, or one held by a
// following error, reads the same twice).
//
// The command set names the status word (TS) but not its layout. Where a client still
// shows what it holds (the motor on, the following error tripped), the bits are an
// assumption: one table (MotionSettingTable), stated in the README, settable at run time.
#pragma once

#include "link/Line.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace exchange {

// How often a wait asks the controller.
inline constexpr int MovePollMs = 100;

// What the tools assume where the command set is silent.
struct MotionSettings {
    long settleBand = 10;  // |TE| at most this many counts: the move is at its target
    long settleReads = 2;  // in that many readings in a row, MovePollMs apart
    long motorOnBit = 0;   // the status word's bit that is set while the motor is on
    long tripBit = 7;      // and the one set once the following error went beyond its limit
};

// The table of those settings: a name for the option text, the default's meaning, range.
struct MotionSetting {
    std::string_view name;
    long MotionSettings::*field;
    long min, max;
    std::string_view meaning;
};
inline constexpr std::array<MotionSetting, 4> MotionSettingTable = {{
    {"settle-band", &MotionSettings::settleBand, 0, 1'000'000'000, "a move has ended once |TE| is at most this"},
    {"settle-reads", &MotionSettings::settleReads, 1, 100, "in this many readings in a row, 0.1 s apart"},
    {"motor-on-bit", &MotionSettings::motorOnBit, 0, 31, "the status word's (TS) bit set while the motor is on"},
    {"trip-bit", &MotionSettings::tripBit, 0, 31, "the status word's bit set once the following error tripped"},
}};

// Sets the entries that `text` names ("settle-band=20,trip-bit=5"; empty: none) in
// `settings`. An empty result, or why the text is refused (then nothing is changed).
std::string ApplyMotionSettings(std::string_view text, MotionSettings &settings);

// What a status word says under `settings`.
bool MotorOn(long word, const MotionSettings &settings);
bool FollowingErrorTripped(long word, const MotionSettings &settings);

// One number that a query tells: the receive queue discarded, the query sent, one reply
// line read (its ETX taken off the line when it is quiet), the value of its reply.
struct NumberRead {
    uint8_t code = 0;           // the driver's code when the query failed on the line (255: empty line)
    std::string query;          // "TS", "TD", …
    std::string reply;          // the line that came back
    std::optional<long> value;  // when the line is a reply to the query with a number
    bool ok() const { return value.has_value(); }
};
NumberRead ReadNumber(Line &line, std::string_view query);

// The value of a reply line to `query` (a letter, ':' and a signed number); nothing
// when the line is no such reply.
std::optional<long> ParseNumberReply(std::string_view query, std::string_view line);

// The status word (TS).
using StatusRead = NumberRead;
StatusRead ReadStatus(Line &line);

// TD, TT and TE, read in that order; stops at the first that fails.
struct MotionRead {
    NumberRead last;  // the last read made: the one that failed, when one did
    long dynamicTarget = 0, target = 0, error = 0;
    bool ok() const { return last.ok() && last.query == "TE"; }
    bool profileRuns() const { return dynamicTarget != target; }
    // The profile has ended and the error is within the band (one reading of it).
    bool atTarget(const MotionSettings &settings) const
    {
        return !profileRuns() && error >= -settings.settleBand && error <= settings.settleBand;
    }
};
MotionRead ReadMotion(Line &line);

enum class WaitEnd {
    Ended,     // the move has ended: the profile ran out and the error settled
    TimedOut,  // a move still ran when the time was up
    Stopped,   // the caller asked to stop waiting
    Failed,    // a reading failed (`last` says why)
};
struct MoveWait {
    WaitEnd end = WaitEnd::Failed;
    MotionRead last;  // the last reading
    std::chrono::milliseconds waited{0};
};
// Reads the motion every MovePollMs until the move has ended (settings.settleReads
// readings at the target in a row), `limit` has passed, a reading fails, or
// `stopRequested` says so.
MoveWait WaitForMoveEnd(Line &line, std::chrono::milliseconds limit, const std::function<bool()> &stopRequested = {},
                        const MotionSettings &settings = {});

// A read that failed, in words: "no answer to TD (timeout)" or "not a reply to TE: …".
std::string ReadFailureText(const NumberRead &read);

}  // namespace exchange
