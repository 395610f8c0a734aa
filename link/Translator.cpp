#include "link/Translator.h"

#include "link/AxisSelect.h"
#include "link/CommandTables.h"
#include "link/LinkWindows.h"
#include "link/PositionRecord.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

MotionSentHook motionSent;

// Motion commands that start, change or end a movement; settings are not marked.
constexpr std::string_view MarkedMotion[] = {"MA", "MR", "GH", "FE", "AB", "EM"};

void tellMotionSent(const Classification &c, const std::string &command)
{
    if (!motionSent)
        return;
    if (c.kind == CommandKind::Motion) {
        const std::string_view mnemonic = MotionCommands[static_cast<std::size_t>(c.entry - 1)];
        if (std::find(std::begin(MarkedMotion), std::end(MarkedMotion), mnemonic) == std::end(MarkedMotion))
            return;
    }
    motionSent(command);
}

// ReadPosition's failures always go to the first row, whichever axis is active.
void showPositionError(const std::string &text)
{
    Windows().setStatusPanel(1, 6, text);
}

std::string sendFailed(uint8_t code)
{
    ReportLinkError(code);
    return "ERROR[translate]RS_send";
}

}  // namespace

std::optional<int32_t> ReadPosition()
{
    RS_clearInput();
    if (RS_sendString("TP\r") != rs::Ok) {
        showPositionError("err1");
        return std::nullopt;
    }
    std::string record;
    if (RS_getString(record, PositionRecordLength) != rs::Ok) {
        showPositionError("err2");
        return std::nullopt;
    }
    auto position = ParsePositionRecord(record);
    if (!position)
        showPositionError("err3" + record);
    return position;
}

StopOutcome StopMotor()
{
    StopOutcome outcome;
    if ((outcome.heldAt = ReadPosition())) {
        // The second CR ends an empty line, flushing anything half-typed before it.
        outcome.sendError = RS_sendString("MA" + std::to_string(*outcome.heldAt) + "\r\r");
        return outcome;
    }
    // Without a position there is nothing to hold, but the operator asked for a stop
    // and the motor may be moving: abort the motion instead.
    outcome.sendError = RS_sendString("AB\r");
    return outcome;
}

void SetMotionSentHook(MotionSentHook hook)
{
    motionSent = std::move(hook);
}

std::string translate(const std::string &command)
{
    const std::string t = NormaliseCommand(command);
    if (IsCompound(t))
        return "no compound commands in this mode";

    const Classification c = ClassifyCommand(t);
    switch (c.kind) {
    case CommandKind::Motion: {
        if (uint8_t r = RS_sendString(t + "\r"))
            return sendFailed(r);
        if (ActiveAxis >= 1 && ActiveAxis <= StatusRowAxes) {
            const MirrorSlot slot = MirrorFor(c.entry);
            if (slot.panel)
                Windows().setStatusPanel(ActiveAxis, slot.panel, MirrorText(slot, t));
            if (c.entry == MotionEntryRT)
                RS_sendString("EF\r");
        }
        tellMotionSent(c, t);
        return t + ", done.";
    }
    case CommandKind::Query: {
        RS_clearInput();
        if (uint8_t r = RS_sendString(t + "\r"))
            return sendFailed(r);
        std::string line;
        const uint8_t r = RS_getStringLF(line);
        if (r == rs::Ok)
            return line;
        if (r == rs::EmptyLine)
            return "RS_getStringTerm void";
        ReportLinkError(r);
        return "ERROR[translate]:RS_getStringLF";
    }
    case CommandKind::Stop: {
        const StopOutcome stop = StopMotor();
        tellMotionSent(c, t);
        if (stop.heldAt)
            return "Motor stopped at " + std::to_string(*stop.heldAt);
        return "Motor stopped by abort (position not readable)";
    }
    case CommandKind::NotFound: break;
    }
    return "command not found";
}
