#include "link/Translator.h"

#include "link/AxisSelect.h"
#include "link/CommandTables.h"
#include "link/PositionRecord.h"
#include "link/SerialDriver.h"
#include "shell/SharedState.h"
#include "shell/VeltraMain.h"
#include "ui/StatusRow.h"


namespace {

void showPositionError(const std::string &text)
{
    Frm_main->StatusBar1->setPanelText(6, QString::fromLatin1(text.data(), static_cast<int>(text.size())));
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
    if (RS_getString(record, 16) != rs::Ok) {
        showPositionError("err2");
        return std::nullopt;
    }
    auto position = ParsePositionRecord(record);
    if (!position)
        showPositionError("err3" + record);
    return position;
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
        if (ActiveAxis >= 1 && ActiveAxis <= 4) {
            const MirrorSlot slot = MirrorFor(c.entry);
            if (slot.panel)
                Frm_main->statusRow(ActiveAxis)->setPanelText(slot.panel, QString::fromStdString(MirrorText(slot, t)));
            if (c.entry == MotionEntryRT)
                RS_sendString("EF\r");  // a reset switches the echo back on
        }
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
        if (auto p = ReadPosition()) {
            // The second CR ends an empty line, flushing anything half-typed before it.
            RS_sendString("MA" + std::to_string(*p) + "\r\r");
            return "Motor stopped at " + std::to_string(*p);
        }
        // Without a position there is nothing to hold, but the operator asked for a
        // stop and the motor may be moving: abort the motion instead.
        RS_sendString("AB\r");
        return "Motor stopped by abort (position not readable)";
    }
    case CommandKind::NotFound: break;
    }
    return "command not found";
}
