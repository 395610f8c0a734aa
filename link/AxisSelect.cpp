/*
 * Turns axis choices, probes and link errors into bytes on the line and changes of the state kept
 * in Line. CheckAxis sends nothing itself: it moves the window's selector, whose change handling
 * calls SelectAxis, and there the address goes out and activeAxis changes. Probing bypasses the
 * selector and sets activeAxis directly. ReportLinkError ends either in a closed port or in
 * another selection.
 */
#include "link/AxisSelect.h"

#include "link/Line.h"
#include "link/LinkErrorText.h"
#include "link/LinkWindows.h"

#include <string>

unsigned PortClosures(Line &line)
{
    return line.portClosures;
}

void SendSelection(Line &line, uint8_t n)
{
    line.sendChar(0x01);
    line.sendChar(static_cast<uint8_t>(AxisAddress[n]));
}

ProbeResult ProbeAxis(Line &line, uint8_t n)
{
    line.clearInput();
    SendSelection(line, n);
    // A failed send returns before axisConnected is touched, so the axis keeps its earlier mark.
    if (const uint8_t r = line.sendString("TB\r"))
        return {r, false};
    std::string reply;
    // Silence, an empty line and a read error all count as no answer; sendResult stays 0, which
    // tells this case from a failed send.
    if (line.getStringLF(reply) != rs::Ok) {
        line.axisConnected[n] = 0;
        return {};
    }
    line.axisConnected[n] = 1;
    line.activeAxis = n;
    line.sendString("EF\r");  // echo off before anything else
    line.clearInput();
    return {0, true};
}

void DiscardProbeLeftovers(Line &line)
{
    line.clearInputWhenQuiet();
}

uint8_t NextConnectedAxis(Line &line)
{
    if (line.activeAxis == 0 || !line.networkMode)
        return 0;
    for (int step = 1; step < MaxAxis; ++step) {
        // Goes to 0-based for the wrap and back: from axis 16, step 1 gives (15 + 1) % 16 + 1 = 1.
        // Ending at step 15 keeps the active axis itself from being found.
        const int k = (line.activeAxis - 1 + step) % MaxAxis + 1;
        if (line.axisConnected[k])
            return static_cast<uint8_t>(k);
    }
    return 0;
}

void StepToNextAxis(Line &line)
{
    if (const uint8_t k = NextConnectedAxis(line))
        CheckAxis(line, k);
}

void StopPollsAndClosePort(Line &line)
{
    line.windows().stopPolls();
    line.close();
}

bool SelectAxis(Line &line, uint8_t n)
{
    LinkWindows &windows = line.windows();
    if (n == 0) {
        // The result is false even when the selector's change handling makes that axis active.
        CheckAxis(line, line.lastActiveAxis);
        return false;
    }
    if (n > MaxAxis)
        return false;
    if (!line.axisConnected[n]) {
        windows.warn("device " + std::to_string(n) + " not connected");
        windows.setAxisSelectorItem(line.activeAxis - 1);
        return false;
    }
    line.lastActiveAxis = line.activeAxis;
    windows.addReportLine("Active Veltra: #" + std::to_string(n));
    SendSelection(line, n);
    line.activeAxis = n;
    windows.setAxisCaption(" " + std::to_string(n));
    // Selecting the item runs the selector's change handling, which calls SelectAxis(n)
    // once more, inside this call: the selection goes on the line and into the report a
    // second time, and lastActiveAxis becomes n. Only the nested call finds the item already
    // selected, so it does not set it again and the recursion ends there.
    if (windows.axisSelectorItem() != n - 1)
        windows.setAxisSelectorItem(n - 1);
    return true;
}

void CheckAxis(Line &line, uint8_t n)
{
    if (!line.networkMode || n < 1 || n > MaxAxis)
        return;
    LinkWindows &windows = line.windows();
    if (!line.axisConnected[n]) {
        windows.warn("This device is not connected");
        windows.setAxisSelectorItem(line.activeAxis - 1);
        return;
    }
    windows.setAxisSelectorItem(n - 1);
}

void ReportLinkError(Line &line, uint8_t code)
{
    if (code == 0)
        return;
    LinkWindows &windows = line.windows();
    windows.linkErrorReported(code);
    if (windows.askError(LinkErrorText(code) + "\n Close COM port now?")) {
        StopPollsAndClosePort(line);
        ++line.portClosures;
        windows.showStartScreen();
        return;
    }
    if (windows.askError("Disconnect axis?")) {
        // The mark must go before the selection, which would otherwise still accept the dropped
        // axis.
        line.axisConnected[line.activeAxis] = 0;
        SelectAxis(line, 0);
    } else {
        SelectAxis(line, line.activeAxis);
    }
}
