// Keeps a line's active axis in step with the controller that the line addresses, and
// turns serial failures into the operator's decision. The windows are reached only
// through the line's LinkWindows.
#pragma once

#include <cstdint>

class Line;

// Makes axis n active: sends 0x01 and its address character. n = 0 goes back to the
// previously active axis (in network mode). False when axis n was not made active.
bool SelectAxis(Line &line, uint8_t n);

// In network mode moves the editor's axis selector to axis n; the selector's own
// change handling then makes it active.
void CheckAxis(Line &line, uint8_t n);

// Shows the failing operation and asks whether to close the port or drop the axis.
void ReportLinkError(Line &line, uint8_t code);

// The selection of axis n on the line: the byte 0x01, then its address character.
// The results are not looked at; a broken line shows up at the next command.
void SendSelection(Line &line, uint8_t n);

// Probes axis n as START and the axis search do: discards the receive queue, selects
// the axis and sends "TB". An axis that answers with a line is marked connected, made
// ActiveAxis, and has its echo switched off ("EF"), after which the queue is discarded
// again. `sendResult` is the driver's code when "TB" could not be sent (nothing else
// was done then).
struct ProbeResult {
    uint8_t sendResult = 0;
    bool answered = false;
};
ProbeResult ProbeAxis(Line &line, uint8_t n);
// After the last probe of a search: a controller found echoes the "EF" that switches its
// echo off, and its probe reply ends with an ETX behind the line end, both after
// ProbeAxis has discarded the queue. Discarded here once the line is quiet, they do not
// lie in front of the next reply read (the position monitor's first record, which it
// reads without discarding the queue first).
void DiscardProbeLeftovers(Line &line);

// The next connected axis after ActiveAxis, walking upward and from MaxAxis on to 1;
// 0 outside network mode, with no active axis, or when no other axis is connected.
uint8_t NextConnectedAxis(Line &line);
// Moves the editor's axis selector on to the next connected axis (nothing when there is
// none): the "next axis" of the editor's caption bar and of the macro manager.
void StepToNextAxis(Line &line);

// Counts the link-error answers that closed the port. A sequence of commands notes the
// count when it starts and stops once it changed: after the operator chose to close the
// port, the rest of the sequence would only fail and ask again.
unsigned PortClosures(Line &line);

// Stops both polls, then closes the port, so that no poll meets a closed port.
void StopPollsAndClosePort(Line &line);
