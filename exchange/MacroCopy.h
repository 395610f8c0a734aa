// Copying a macro set into the addressed controller, as the file manager does: "clear
// & copy" first clears every macro ("RM") and waits for the controller; then each slot
// that holds a macro goes out as "MD n,text", paced for the controller to store it;
// then, when asked, the controller is read back and compared with what was sent.
#pragma once

#include "core/MacroCompare.h"
#include "core/MacroFile.h"
#include "exchange/MacroListing.h"
#include "link/Line.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace exchange {

inline constexpr int ClearPause = 1800;          // ms the controller needs after "RM"
inline constexpr int DefinePause = 200;          // ms after every "MD" ...
inline constexpr int DefinePausePerChar = 10;    // ... and this much per character of it
inline constexpr std::size_t ShortestMacro = 2;  // a slot with fewer characters is no macro

// The pause after the "MD" command line `command` (without its CR).
int DefinePauseFor(const std::string &command);

struct CopyOptions {
    bool clear = false;   // "clear & copy": "RM" first, and the read-back must hold exactly the set
    bool verify = false;  // read the controller back and compare
};

struct CopyEvents {
    std::function<void()> clearFailed;  // "RM" could not be sent
    // After each macro sent (or not: `sent` false when its send failed), before its pause.
    std::function<void(int slot, const std::string &text, bool sent)> macro;
    // After each slot's turn, sent or empty (the progress).
    std::function<void(int slot)> slotDone;
    // Asked at each slot boundary: true ends the copy there (the operator's STOP).
    std::function<bool()> stopRequested;
    // The read-back, as ReadListing reports it; `readBackStarts` just before it.
    std::function<void()> readBackStarts;
    std::function<void(const ListingEvent &)> listing;
};

struct CopyOutcome {
    int macros = 0;  // the macros of the set
    // Why the set was refused before anything was sent (a macro holding a control byte,
    // which would end its command line early or select another controller); empty when
    // it was not.
    std::string refused;
    int sent = 0;     // sent without a failure
    int notSent = 0;  // their sends failed, or the copy was stopped before them
    bool clearFailed = false;
    // The driver's code of the first send that failed ("RM" or "MD"): the copy ended there,
    // the rest not sent and nothing read back.
    uint8_t sendError = 0;
    bool stopped = false;        // the operator stopped the copy ...
    int stoppedAtSlot = -1;      // ... before this slot
    bool verifyStopped = false;  // every macro went out, but a STOP came before the read-back
    bool verified = false;       // a read-back was made
    Listing readBack;
    macro::Verification verification;
    // The slots sent without a failure, in the order they went, and those not sent.
    std::vector<int> sentSlots, notSentSlots;
    bool complete() const { return refused.empty() && !clearFailed && notSent == 0 && !stopped; }
    // Complete and, when verified, the read-back agrees.
    bool good() const
    {
        return complete() && !verifyStopped && (!verified || (!readBack.failed() && verification.passed()));
    }
};

// The number of macros a copy of `set` sends.
int MacrosIn(const macro::Table &set);

// The command line (without its CR) that defines macro `slot` as `text`.
std::string DefineCommand(int slot, const std::string &text);

// One line of a copy: the command (without its CR) and the pause after it, in ms.
struct CopyLine {
    std::string command;
    int pauseMs = 0;
};
// What a copy of `set` sends, in order, before its read-back: "RM" when clearing, then
// one definition a macro. Nothing is sent; for a dry run.
std::vector<CopyLine> CopyPlan(const macro::Table &set, const CopyOptions &options);

// Copies `set` into the addressed controller, holding the line. A set without a macro
// is refused before anything is sent (so "RM" never goes out for nothing): the outcome
// then has macros == 0 and nothing was sent. So is a set with a control byte in one of
// its macros (`refused` says which).
CopyOutcome CopyMacros(Line &line, const macro::Table &set, const CopyOptions &options, const CopyEvents &events = {});

// The verdict lines of a copy, in the order the file manager shows them: the copy's
// own line (complete, INCOMPLETE with its count and cause, or stopped), then the
// verification's when one was made.
std::vector<std::string> CopyVerdict(const CopyOutcome &outcome);

}  // namespace exchange
