/*
 * Sends a macro set to a controller slot by slot, optionally clearing first and reading the result
 * back to compare. The copy counts the macros, checks them for control bytes, takes the line,
 * sends, then verifies, recording each step in the outcome. The verdict is built from that outcome
 * alone. Texts shorter than ShortestMacro count as empty slots throughout, so the counts, the plan
 * and the sending agree.
 */
#include "exchange/MacroCopy.h"

#include "exchange/LineOwner.h"
#include "exchange/LineText.h"
#include "link/Line.h"
#include "link/LinkErrorText.h"

namespace exchange {

// Grows with the whole command, "MD" and slot number included; the closing CR is not counted.
int DefinePauseFor(const std::string &command)
{
    return static_cast<int>(command.size()) * DefinePausePerChar + DefinePause;
}

int MacrosIn(const macro::Table &set)
{
    int n = 0;
    for (int slot = 0; slot < macro::SlotCount; ++slot)
        if (set[slot].size() >= ShortestMacro)
            ++n;
    return n;
}

std::string DefineCommand(int slot, const std::string &text)
{
    return "MD" + std::to_string(slot) + "," + text;
}

// Lists the commands and pauses CopyMacros would use, without the CR. The two are separate code,
// so a change to the order, the clearing or the pauses must be made in both. A set without macros
// gives an empty plan even when clearing is asked for.
std::vector<CopyLine> CopyPlan(const macro::Table &set, const CopyOptions &options)
{
    std::vector<CopyLine> plan;
    if (MacrosIn(set) == 0)
        return plan;
    if (options.clear)
        plan.push_back({"RM", ClearPause});
    for (int n = 0; n < macro::SlotCount; ++n)
        if (set[n].size() >= ShortestMacro) {
            std::string command = DefineCommand(n, set[n]);
            const int pause = DefinePauseFor(command);
            plan.push_back({std::move(command), pause});
        }
    return plan;
}

CopyOutcome CopyMacros(Line &line, const macro::Table &set, const CopyOptions &options, const CopyEvents &events)
{
    CopyOutcome outcome;
    outcome.macros = MacrosIn(set);
    if (outcome.macros == 0)
        return outcome;
    // Comes before the line is taken and before RM, so a refused set leaves the controller's
    // macros uncleared.
    if (outcome.refused = ControlByteIn(set); !outcome.refused.empty())
        return outcome;
    // Held until the function returns, so the read-back runs under the same hold as the sending.
    const LineOwner owner(line, "macro copy");

    if (options.clear) {
        if (const uint8_t r = line.sendString("RM\r")) {
            outcome.clearFailed = true;
            // Setting sendError here makes the loop below send nothing: without the clear, every
            // macro of the set ends up in notSentSlots.
            outcome.sendError = r;
            if (events.clearFailed)
                events.clearFailed();
        } else {
            line.waitPumping(ClearPause);
        }
    }
    for (int n = 0; n < macro::SlotCount; ++n) {
        const std::string &text = set[n];
        const bool isMacro = text.size() >= ShortestMacro;
        // After the first failed write the line is not written to again (a pulled line
        // would take every write's time-out for nothing): the rest is not sent.
        if (outcome.sendError) {
            if (isMacro) {
                ++outcome.notSent;
                outcome.notSentSlots.push_back(n);
            }
            // Skips the events as well: slots passed over after a failure report neither `macro`
            // nor `slotDone`.
            continue;
        }
        // Asked only ahead of a macro, never for an empty slot. A command already sent has had its
        // full pause by then.
        if (isMacro && events.stopRequested && events.stopRequested()) {
            outcome.stopped = true;
            outcome.stoppedAtSlot = n;
            // No send has failed at this point, so all earlier macros were sent: with 5 macros and
            // 2 sent, 3 are left, matching the slots gathered below from `n` on.
            outcome.notSent = outcome.macros - outcome.sent;
            for (int rest = n; rest < macro::SlotCount; ++rest)
                if (set[rest].size() >= ShortestMacro)
                    outcome.notSentSlots.push_back(rest);
            break;
        }
        if (isMacro) {
            const std::string command = DefineCommand(n, text);
            const uint8_t r = line.sendString(command + "\r");
            const bool sent = r == rs::Ok;
            if (!sent && !outcome.sendError)
                outcome.sendError = r;
            if (sent) {
                ++outcome.sent;
                outcome.sentSlots.push_back(n);
            } else {
                ++outcome.notSent;
                outcome.notSentSlots.push_back(n);
            }
            // Reported before the pause, so the listener hears of a macro while the controller is
            // still given its time.
            if (events.macro)
                events.macro(n, text, sent);
            if (sent)
                line.waitPumping(DefinePauseFor(command));
        }
        if (events.slotDone)
            events.slotDone(n);
    }

    // A STOP ends the copy without its read-back too: the operator wants the line now.
    if (options.verify && !outcome.stopped && events.stopRequested && events.stopRequested())
        outcome.verifyStopped = true;
    // Skipped after any failed send, since the line is not used again once a write has failed.
    if (options.verify && !outcome.stopped && !outcome.verifyStopped && !outcome.sendError) {
        outcome.verified = true;
        if (events.readBackStarts)
            events.readBackStarts();
        outcome.readBack = ReadListing(line, ListingReader::File, events.listing, events.stopRequested);
        if (outcome.readBack.stopped) {
            // A read-back cut short is not compared; clearing `verified` keeps CopyVerdict from
            // reporting on the empty verification.
            outcome.verified = false;
            outcome.verifyStopped = true;
        } else {
            // Also runs when the read-back failed; CopyVerdict therefore asks readBack.failed()
            // before it uses the comparison.
            outcome.verification = macro::VerifyCopy(set, outcome.readBack.table, options.clear);
        }
    }
    return outcome;
}

// Gives a line on the copy and one on the verification, as far as each applies. The order of the
// tests matters: a refusal or a stop is named before the general incomplete case. When the
// comparison does not pass, the "copied" line is left out and the verification text speaks alone.
std::vector<std::string> CopyVerdict(const CopyOutcome &outcome)
{
    std::vector<std::string> lines;
    if (!outcome.refused.empty())
        lines.push_back("macro file NOT copied: " + outcome.refused + "; nothing was sent");
    else if (outcome.stopped)
        lines.push_back("macro file copy to Veltra INCOMPLETE: stopped by the operator, " +
                        std::to_string(outcome.notSent) + " macro(s) not sent");
    else if (!outcome.complete())
        lines.push_back(std::string("macro file copy to Veltra INCOMPLETE: ") +
                        (outcome.clearFailed ? "clearing failed, " : "") + std::to_string(outcome.notSent) +
                        " macro(s) not sent");
    else if (!outcome.verified || outcome.verification.passed())
        lines.push_back("macro file copied to Veltra");
    if (outcome.verifyStopped)
        lines.push_back("NOT verified: stopped by the operator");
    if (outcome.verified) {
        if (outcome.readBack.failed())
            lines.push_back("NOT verified: reading the controller back failed (" +
                            LinkErrorText(outcome.readBack.error()) + ")");
        else
            lines.push_back(macro::VerificationText(outcome.verification));
    }
    return lines;
}

}  // namespace exchange
