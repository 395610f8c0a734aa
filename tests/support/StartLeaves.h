// The shared state and the simulated line as the START button leaves them, set up
// directly. START's own search, with the read time-outs of every absent axis, is the
// subject of the start screen's tests; everywhere else it would only cost time.
// Window-free: window tests and the command path's tests without windows share it.
#pragma once

#include "link/AxisSelect.h"
#include "link/LinkWindows.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/StagePresets.h"
#include "support/SimLineCore.h"

#include <algorithm>
#include <functional>
#include <vector>

struct StartLeaves {
    bool network = true;  // a search of several axes (NetworkMode 1) or of one axis (0)
    // Each axis selected and its echo switched off, from the highest down, as START's
    // probe leaves it (the probe's TB is left out: the simulator has the axes); the
    // lowest axis is then the active one. Unprobed, the axes are only marked found,
    // their echo stays on and no axis is active.
    bool probed = true;
    int active = 0;  // then made active through the editor's selector; 0: as left above
    // What went over the line while connecting is forgotten unless kept, for a test
    // that counts it.
    bool keepLog = false;
};

// Opens COM1 as START does and sets ComPort, StagePreset (nothing loaded, START's first
// preset), NetworkMode, ActiveAxis and AxisConnected for the found `axes`; what the port
// has received meanwhile is discarded. False when the port does not open or `active`
// did not become active.
inline bool ConnectAsStart(SimLine &line, std::vector<int> axes, StartLeaves how = {})
{
    if (!line.open())
        return false;
    ComPort = 1;
    StagePreset = static_cast<uint8_t>(Preset::None);
    NetworkMode = how.network ? 1 : 0;
    ActiveAxis = 0;
    std::sort(axes.begin(), axes.end(), std::greater<>());
    for (int a : axes) {
        AxisConnected[a] = 1;
        if (how.probed) {
            SendSelection(ProgramLine(), static_cast<uint8_t>(a));
            RS_sendString("EF\r");
            ActiveAxis = static_cast<uint8_t>(a);
        }
    }
    if (how.active != 0) {
        ProgramLine().windows().setAxisSelectorItem(how.active - 1);
        if (ActiveAxis != how.active)
            return false;
    }
    // The echo of "EF" itself is not a reply anybody asked for.
    const bool idle = line->waitIdle(3000);
    RS_clearInput();
    if (!how.keepLog)
        line->clearLog();
    return idle;
}
