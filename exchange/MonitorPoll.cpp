#include "exchange/MonitorPoll.h"

#include "exchange/LineOwner.h"
#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/PositionRecord.h"
#include "link/TextSlice.h"

namespace exchange {

PollEffect PollEffectOf(Record which, RecordState state)
{
    const bool position = which == Record::Position;
    const std::string name = position ? "TP" : "TF";
    switch (state) {
    case RecordState::Ok: return {position ? "ok" : "", false, false, false, false};
    // A failed send switches off this poll and the following error after it.
    case RecordState::SendError: return {name + " send error", true, position, true, false};
    // A failed read switches off the position poll, and the following error's own.
    case RecordState::ReadError: return {name + " read error", true, true, !position, true};
    case RecordState::FrameError: return {name + " read error", false, false, false, true};
    case RecordState::NotReached:
    case RecordState::Skipped: break;
    }
    return {};
}

std::string RecordValueText(const std::string &record)
{
    std::string field = CharsFromTo(record, 3, 13);
    for (std::size_t i = 1; i + 1 < field.size() && field[i] == '0'; ++i)
        field[i] = ' ';
    return field;
}

namespace {

RecordRead readRecord(Line &line, Record which)
{
    const bool position = which == Record::Position;
    RecordRead read;
    if (const uint8_t r = line.sendString(position ? "TP\r" : "TF\r")) {
        read.state = RecordState::SendError;
        read.code = r;
        return read;
    }
    if (const uint8_t r = line.getBuffer(read.record, PositionRecordLength)) {
        read.state = RecordState::ReadError;
        read.code = r;
        return read;
    }
    const ParsedRecord parsed = ParseRecord(read.record, position ? 'P' : 'F');
    read.state = parsed.framed ? RecordState::Ok : RecordState::FrameError;
    read.value = parsed.value;
    return read;
}

}  // namespace

PollOutcome PollOnce(Line &line, PollChoice choice, bool resyncFirst, const PollEvents &events)
{
    PollOutcome outcome;
    outcome.after = choice;
    if (LineOwner::held(line)) {
        outcome.busy = true;
        return outcome;
    }
    const LineOwner owner(line, "position poll");
    if (resyncFirst)
        line.clearInput();
    outcome.axis = line.activeAxis;
    const unsigned closures = PortClosures(line);
    for (const Record which : {Record::Position, Record::FollowingError}) {
        // Once the answer to a link error closed the port, the next step would only fail
        // and ask the operator a second time.
        if (PortClosures(line) != closures)
            break;
        const bool position = which == Record::Position;
        RecordRead &read = position ? outcome.position : outcome.followingError;
        // The active axis may have been dropped by the answer to a link question in the
        // position step; the axis is read afresh for each step.
        if (!(position ? outcome.after.position : outcome.after.followingError) ||
            !line.axisConnected[line.activeAxis]) {
            read.state = RecordState::Skipped;
            continue;
        }
        read = readRecord(line, which);
        const PollEffect effect = PollEffectOf(which, read.state);
        if (events.read)
            events.read(which, read, effect);
        if (effect.reportLinkError)
            ReportLinkError(line, read.code);
        if (effect.stopPosition)
            outcome.after.position = false;
        if (effect.stopFollowing)
            outcome.after.followingError = false;
        if ((effect.stopPosition || effect.stopFollowing) && events.switched)
            events.switched(outcome.after);
        if (effect.resync) {
            line.clearInput();
            outcome.resync = true;
        }
    }
    return outcome;
}

}  // namespace exchange
