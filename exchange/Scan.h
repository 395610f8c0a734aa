// The search for the controllers on the line: START's probes and presets, and the main
// window's axis search. Each axis to probe is selected and asked "TB" (ProbeAxis); an
// axis that answers gets the chosen preset's commands at once, before the next probe.
#pragma once

#include "link/Line.h"
#include "link/StagePresets.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace exchange {

// The axes to probe, in the order they are probed, and what the search sets up first.
struct ScanPlan {
    std::vector<uint8_t> axes;
    bool network = false;          // NetworkMode for the search and after it
    bool forgetConnected = false;  // every axis counts as not connected before the probes
    Preset preset = Preset::None;  // what goes to each axis found
};

// START's kinds of search.
enum class SearchKind {
    SingleAxis,  // one axis alone, outside network mode
    Network4,    // network mode, axes 4 down to 1
    Network16,   // network mode, axes 16 down to 1
};

// START's search of `kind`: SingleAxis probes `singleAxis` alone; the network kinds
// probe from their highest axis down. `preset` goes to each axis found.
ScanPlan StartScanPlan(SearchKind kind, uint8_t singleAxis, Preset preset);
// The main window's axis search: axes 16 down to 1 in network mode, nothing loaded.
ScanPlan AxisSearchPlan();

struct ScanOutcome {
    std::vector<uint8_t> found;  // the axes that answered, in probe order
    uint8_t sendError = 0;       // the driver's code when a probe could not be sent ...
    uint8_t failedAxis = 0;      // ... at this axis; the search stopped there
    bool stopped = false;        // the caller's stop came before the probes had all been made
};

// After each probe (and the preset it led to): the axis and whether it answered.
using ScanProgress = std::function<void(uint8_t axis, bool answered)>;

// Runs the search: sets NetworkMode, makes no axis active, probes the plan's axes in
// order (an axis found becomes ActiveAxis, so the lowest found is active at the end)
// and loads the preset into each one found. A search that ran to its end discards what
// the probes left on the line once it is quiet; one stopped by a send error leaves the
// line as it is. The program's shared state (AxisConnected, ActiveAxis, NetworkMode)
// holds the result, as the windows read it.
// `stop`, when given, is asked before each probe: true ends the search there, the line
// left as a search that ran to its end leaves it (its leftovers discarded).
ScanOutcome Scan(Line &line, const ScanPlan &plan, const ScanProgress &progress = {},
                 const std::function<bool()> &stop = {});

// Sends the commands of `preset` to the axis the line addresses.
void LoadPreset(Line &line, Preset preset);

}  // namespace exchange
