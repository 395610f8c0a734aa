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

void SetMotionSentHook(MotionSentHook hook)
{
    motionSent = std::move(hook);
}

QueryReply SendQuery(const std::string &normalised)
{
    QueryReply reply;
    RS_clearInput();
    if (const uint8_t r = RS_sendString(normalised + "\r")) {
        sendFailed(r);
        reply.code = r;
        reply.sendFailed = true;
        return reply;
    }
    reply.code = RS_getStringLF(reply.line);
    if (reply.code != rs::Ok && reply.code != rs::EmptyLine)
        ReportLinkError(reply.code);
    return reply;
}

MotionReply SendMotion(const std::string &normalised)
{
    const Classification c = ClassifyCommand(normalised);
    if (uint8_t r = RS_sendString(normalised + "\r"))
        return {r, sendFailed(r)};
    if (ActiveAxis >= 1 && ActiveAxis <= StatusRowAxes) {
        const MirrorSlot slot = MirrorFor(c.entry);
        if (slot.panel)
            Windows().setStatusPanel(ActiveAxis, slot.panel, MirrorText(slot, normalised));
        if (c.entry == MotionEntryRT)
            RS_sendString("EF\r");
    }
    tellMotionSent(c, normalised);
    return {0, normalised + ", done."};
}

StopReply StopMotor(const std::string &normalised)
{
    const Classification c = ClassifyCommand(normalised);
    if (auto p = ReadPosition()) {
        // The second CR ends an empty line, flushing anything half-typed before it.
        RS_sendString("MA" + std::to_string(*p) + "\r\r");
        tellMotionSent(c, normalised);
        return {p, "Motor stopped at " + std::to_string(*p)};
    }
    // Without a position there is nothing to hold, but the operator asked for a
    // stop and the motor may be moving: abort the motion instead.
    RS_sendString("AB\r");
    tellMotionSent(c, normalised);
    return {std::nullopt, "Motor stopped by abort (position not readable)"};
}

std::string translate(const std::string &command)
{
    const std::string t = NormaliseCommand(command);
    if (IsCompound(t))
        return "no compound commands in this mode";

    const Classification c = ClassifyCommand(t);
    switch (c.kind) {
    case CommandKind::Motion: return SendMotion(t).text;
    case CommandKind::Query: {
        const QueryReply reply = SendQuery(t);
        if (reply.sendFailed)
            return "ERROR[translate]RS_send";
        if (reply.code == rs::Ok)
            return reply.line;
        if (reply.code == rs::EmptyLine)
            return "RS_getStringTerm void";
        return "ERROR[translate]:RS_getStringLF";
    }
    case CommandKind::Stop: return StopMotor(t).text;
    case CommandKind::NotFound: break;
    }
    return "command not found";
}
