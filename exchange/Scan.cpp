/*
 * Turns a kind of search into a plan and walks that plan over the line. The plan fixes the axes,
 * their order and the preparation; Scan resets the line's state before the first probe, then
 * reports through the outcome it returns and through the line's own state.
 */
#include "exchange/Scan.h"

#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/StagePresets.h"

namespace exchange {

ScanPlan StartScanPlan(SearchKind kind, uint8_t singleAxis, Preset preset)
{
    ScanPlan plan;
    plan.preset = preset;
    int highest = 0;
    switch (kind) {
    // Returns before `network` is set, so this plan keeps network mode off.
    case SearchKind::SingleAxis: plan.axes.push_back(singleAxis); return plan;
    case SearchKind::Network4: highest = 4; break;
    case SearchKind::Network16: highest = MaxAxis; break;
    }
    plan.network = true;
    for (int n = highest; n >= 1; --n)
        plan.axes.push_back(static_cast<uint8_t>(n));
    return plan;
}

ScanPlan AxisSearchPlan()
{
    ScanPlan plan = StartScanPlan(SearchKind::Network16, 0, Preset::None);
    plan.forgetConnected = true;
    return plan;
}

void LoadPreset(Line &line, Preset preset)
{
    for (const char *command : PresetCommands(preset))
        line.sendString(command);
}

ScanOutcome Scan(Line &line, const ScanPlan &plan, const ScanProgress &progress, const std::function<bool()> &stop)
{
    ScanOutcome outcome;
    line.networkMode = plan.network ? 1 : 0;
    line.activeAxis = 0;
    if (plan.forgetConnected)
        line.axisConnected.fill(0);
    for (const uint8_t n : plan.axes) {
        if (stop && stop()) {
            outcome.stopped = true;
            break;
        }
        const ProbeResult probe = ProbeAxis(line, n);
        // This return skips the progress call too: the caller learns of this axis from failedAxis
        // alone.
        if (probe.sendResult) {
            outcome.sendError = probe.sendResult;
            outcome.failedAxis = n;
            return outcome;
        }
        if (probe.answered) {
            outcome.found.push_back(n);
            LoadPreset(line, plan.preset);
        }
        if (progress)
            progress(n, probe.answered);
    }
    DiscardProbeLeftovers(line);
    return outcome;
}

}  // namespace exchange
