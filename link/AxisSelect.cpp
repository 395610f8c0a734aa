#include "link/AxisSelect.h"

#include "link/LinkErrorText.h"
#include "link/LinkWindows.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"

#include <string>

namespace {
unsigned portClosures = 0;
}

unsigned PortClosures()
{
    return portClosures;
}

void SendSelection(uint8_t n)
{
    RS_sendChar(0x01);
    RS_sendChar(static_cast<uint8_t>(AxisAddress[n]));
}

ProbeResult ProbeAxis(uint8_t n)
{
    RS_clearInput();
    SendSelection(n);
    if (const uint8_t r = RS_sendString("TB\r"))
        return {r, false};
    std::string reply;
    if (RS_getStringLF(reply) != rs::Ok) {
        AxisConnected[n] = 0;
        return {};
    }
    AxisConnected[n] = 1;
    ActiveAxis = n;
    RS_sendString("EF\r");  // echo off before anything else
    RS_clearInput();
    return {0, true};
}

void DiscardProbeLeftovers()
{
    RS_clearInputWhenQuiet();
}

uint8_t NextConnectedAxis()
{
    if (ActiveAxis == 0 || !NetworkMode)
        return 0;
    for (int step = 1; step < MaxAxis; ++step) {
        const int k = (ActiveAxis - 1 + step) % MaxAxis + 1;
        if (AxisConnected[k])
            return static_cast<uint8_t>(k);
    }
    return 0;
}

void StepToNextAxis()
{
    if (const uint8_t k = NextConnectedAxis())
        CheckAxis(k);
}

void StopPollsAndClosePort()
{
    Windows().stopPolls();
    RS_close();
}

bool SelectAxis(uint8_t n)
{
    LinkWindows &windows = Windows();
    if (n == 0) {
        CheckAxis(LastActiveAxis);
        return false;
    }
    if (n > MaxAxis)
        return false;
    if (!AxisConnected[n]) {
        windows.warn("device " + std::to_string(n) + " not connected");
        windows.setAxisSelectorItem(ActiveAxis - 1);
        return false;
    }
    LastActiveAxis = ActiveAxis;
    windows.addReportLine("Active Veltra: #" + std::to_string(n));
    SendSelection(n);
    ActiveAxis = n;
    windows.setAxisCaption(" " + std::to_string(n));
    // Selecting the item runs the selector's change handling, which calls SelectAxis(n)
    // once more, inside this call: the selection goes on the line and into the report a
    // second time, and LastActiveAxis becomes n. Only the nested call finds the item
    // already selected, so it does not set it again and the recursion ends there.
    if (windows.axisSelectorItem() != n - 1)
        windows.setAxisSelectorItem(n - 1);
    return true;
}

void CheckAxis(uint8_t n)
{
    if (!NetworkMode || n < 1 || n > MaxAxis)
        return;
    LinkWindows &windows = Windows();
    if (!AxisConnected[n]) {
        windows.warn("This device is not connected");
        windows.setAxisSelectorItem(ActiveAxis - 1);
        return;
    }
    windows.setAxisSelectorItem(n - 1);
}

void ReportLinkError(uint8_t code)
{
    if (code == 0)
        return;
    LinkWindows &windows = Windows();
    if (windows.askError(LinkErrorText(code) + "\n Close COM port now?")) {
        StopPollsAndClosePort();
        ++portClosures;
        windows.showStartScreen();
        return;
    }
    if (windows.askError("Disconnect axis?")) {
        AxisConnected[ActiveAxis] = 0;
        SelectAxis(0);
    } else {
        SelectAxis(ActiveAxis);
    }
}
