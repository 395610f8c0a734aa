#include "exchange/Scan.h"

#include "link/AxisSelect.h"
#include "link/Line.h"
#include "link/StagePresets.h"

namespace exchange {

ScanPlan StartScanPlan(int startOption, uint8_t singleAxis, uint8_t preset)
{
    ScanPlan plan;
    plan.preset = preset;
    if (startOption == 0) {
        plan.axes.push_back(singleAxis);
        return plan;
    }
    plan.network = true;
    for (int n = startOption == 1 ? 4 : MaxAxis; n >= 1; --n)
        plan.axes.push_back(static_cast<uint8_t>(n));
    return plan;
}

ScanPlan AxisSearchPlan()
{
    ScanPlan plan = StartScanPlan(2, 0, 0);
    plan.forgetConnected = true;
    return plan;
}

void LoadPreset(Line &line, uint8_t preset)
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
        if (probe.sendResult) {
            outcome.sendError = probe.sendResult;
            outcome.failedAxis = n;
            return outcome;
        }
        if (probe.answered) {
            outcome.found.push_back(n);
            if (plan.preset)
                LoadPreset(line, plan.preset);
        }
        if (progress)
            progress(n, probe.answered);
    }
    DiscardProbeLeftovers(line);
    return outcome;
}

}  // namespace exchange
