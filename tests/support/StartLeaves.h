// The shared state and the simulated line as the START button leaves them, set up
// directly. START's own search, with the read time-outs of every absent axis, is the
// subject of the start screen's tests; everywhere else it would only cost time.
// Window-free: window tests and the command path's tests without windows share it.
#pragma once

#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/LinkWindows.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/StagePresets.h"
#include "support/SimLineCore.h"

#include <algorithm>
#include <functional>
#include <utility>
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

// Sets what START leaves on `line`, opened on the simulator `sim` as COM1: ComPort,
// StagePreset (nothing loaded, START's first preset), NetworkMode, ActiveAxis and
// AxisConnected for the found `axes`; what the port has received meanwhile is
// discarded. False when `active` did not become active or the simulator did not settle.
inline bool LeaveAsStart(Line &line, sim::Server &sim, std::vector<int> axes, const StartLeaves &how)
{
    line.comPort = 1;
    line.stagePreset = static_cast<uint8_t>(Preset::None);
    line.networkMode = how.network ? 1 : 0;
    line.activeAxis = 0;
    std::sort(axes.begin(), axes.end(), std::greater<>());
    for (int a : axes) {
        line.axisConnected[a] = 1;
        if (how.probed) {
            SendSelection(line, static_cast<uint8_t>(a));
            line.sendString("EF\r");
            line.activeAxis = static_cast<uint8_t>(a);
        }
    }
    if (how.active != 0) {
        line.windows().setAxisSelectorItem(how.active - 1);
        if (line.activeAxis != how.active)
            return false;
    }
    // The echo of "EF" itself is not a reply anybody asked for.
    const bool idle = sim.waitIdle(3000);
    line.clearInput();
    if (!how.keepLog)
        sim.clearLog();
    return idle;
}

// Opens COM1 on the program line as START does and leaves it as START does (above).
// False when the port does not open or `active` did not become active.
inline bool ConnectAsStart(SimLine &line, std::vector<int> axes, StartLeaves how = {})
{
    if (!line.open())
        return false;
    return LeaveAsStart(ProgramLine(), line.server(), std::move(axes), how);
}

// The same on a line of the caller's own, opened on the simulator's pty as COM1.
inline bool ConnectAsStart(Line &line, sim::Server &sim, std::vector<int> axes, StartLeaves how = {})
{
    if (line.init(1, sim.slavePath()) != rs::Ok || line.setBuffer() != rs::Ok)
        return false;
    return LeaveAsStart(line, sim, std::move(axes), how);
}
