/*
 * Carries one operator command to the active controller and turns the outcome into text. translate
 * normalises and classifies it, refuses what must not go out, then hands over to SendMotion,
 * SendQuery or StopMotor. Those three do no refusing themselves, so a caller that uses them
 * directly has to check and normalise first. Where a reply is expected, pending input is discarded
 * before the send, so that leftover bytes are not read as the answer.
 */
#include "link/Translator.h"

#include "link/AxisSelect.h"
#include "link/CommandTables.h"
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "link/PositionRecord.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Motion commands that start, change or end a movement; settings are not marked.
constexpr std::string_view MarkedMotion[] = {"MA", "MR", "GH", "FE", "AB", "EM"};

void tellMotionSent(Line &line, const Classification &c, const std::string &command)
{
    const MotionSentHook &motionSent = line.motionSentHook();
    if (!motionSent)
        return;
    if (c.kind == CommandKind::Motion) {
        // Entries count from 1, so entry 1 is MotionCommands[0]. Only motion commands pass this
        // filter; a stop goes straight to the hook.
        const std::string_view mnemonic = MotionCommands[static_cast<std::size_t>(c.entry - 1)];
        if (std::find(std::begin(MarkedMotion), std::end(MarkedMotion), mnemonic) == std::end(MarkedMotion))
            return;
    }
    motionSent(command);
}

// ReadPosition's failures always go to the first row, whichever axis is active.
void showPositionError(Line &line, const std::string &text)
{
    line.windows().setStatusPanel(1, 6, text);
}

// Reports the link error and returns the operator's text for it; SendQuery needs only the report
// and drops the text.
std::string sendFailed(Line &line, uint8_t code)
{
    ReportLinkError(line, code);
    return "ERROR[translate]RS_send";
}

}  // namespace

std::optional<int32_t> ReadPosition(Line &line)
{
    line.clearInput();
    if (line.sendString("TP\r") != rs::Ok) {
        showPositionError(line, "err1");
        return std::nullopt;
    }
    std::string record;
    if (line.getBuffer(record, PositionRecordLength) != rs::Ok) {
        showPositionError(line, "err2");
        return std::nullopt;
    }
    auto position = ParsePositionRecord(record);
    if (!position)
        showPositionError(line, "err3" + record);
    return position;
}

QueryReply SendQuery(Line &line, const std::string &normalised)
{
    QueryReply reply;
    line.clearInput();
    if (const uint8_t r = line.sendString(normalised + "\r")) {
        sendFailed(line, r);
        reply.code = r;
        reply.sendFailed = true;
        return reply;
    }
    reply.code = line.getStringLF(reply.line);
    // An empty line is an outcome for the caller to word, not a link failure, so it raises no
    // report.
    if (reply.code != rs::Ok && reply.code != rs::EmptyLine)
        ReportLinkError(line, reply.code);
    return reply;
}

MotionReply SendMotion(Line &line, const std::string &normalised)
{
    const Classification c = ClassifyCommand(normalised);
    if (uint8_t r = line.sendString(normalised + "\r"))
        return {r, sendFailed(line, r)};
    // Axis 0 (none) and axes beyond the status rows have no row to write the mirrored value to.
    if (line.activeAxis >= 1 && line.activeAxis <= StatusRowAxes) {
        const MirrorSlot slot = MirrorFor(c.entry);
        if (slot.panel)
            line.windows().setStatusPanel(line.activeAxis, slot.panel, MirrorText(slot, normalised));
        if (c.entry == MotionEntryRT)
            line.sendString("EF\r");
    }
    tellMotionSent(line, c, normalised);
    return {0, normalised + ", done."};
}

// Holds by commanding a move to the position just read: at 1200 it sends "MA1200" and two CRs. The
// hook gets the operator's own command, not the MA or AB sent in its place.
StopReply StopMotor(Line &line, const std::string &normalised)
{
    const Classification c = ClassifyCommand(normalised);
    if (auto p = ReadPosition(line)) {
        // The second CR ends an empty line, flushing anything half-typed before it.
        line.sendString("MA" + std::to_string(*p) + "\r\r");
        tellMotionSent(line, c, normalised);
        return {p, "Motor stopped at " + std::to_string(*p)};
    }
    // Without a position there is nothing to hold, but the operator asked for a
    // stop and the motor may be moving: abort the motion instead.
    line.sendString("AB\r");
    tellMotionSent(line, c, normalised);
    return {std::nullopt, "Motor stopped by abort (position not readable)"};
}

std::string translate(Line &line, const std::string &command)
{
    const std::string t = NormaliseCommand(command);
    if (IsCompound(t))
        return "no compound commands in this mode";

    const Classification c = ClassifyCommand(t);
    // An unknown mnemonic wins over a bad number: it skips this refusal and ends as "command not
    // found". Either way nothing has been sent yet.
    if (std::string refusal = NumberRangeRefusal(t); !refusal.empty() && c.kind != CommandKind::NotFound)
        return refusal;
    switch (c.kind) {
    case CommandKind::Motion: return SendMotion(line, t).text;
    case CommandKind::Query: {
        const QueryReply reply = SendQuery(line, t);
        if (reply.sendFailed)
            return "ERROR[translate]RS_send";
        if (reply.code == rs::Ok)
            return reply.line;
        if (reply.code == rs::EmptyLine)
            return "RS_getStringTerm void";
        return "ERROR[translate]:RS_getStringLF";
    }
    case CommandKind::Stop: return StopMotor(line, t).text;
    case CommandKind::NotFound: break;
    }
    return "command not found";
}
