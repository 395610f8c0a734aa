// veltractl's motion subcommands: stop the motor, and wait until a move has ended.
#pragma once

#include "tools/veltractl/Commands.h"

namespace ctl {

// The program's stop: the motor held at the position just read ("MA" to it); when no
// position can be read the motion is aborted ("AB") and the line counts as failed.
int RunStop(const Common &common, Format format);

struct WaitArgs {
    double maxSeconds = 60;  // give up after this long (status 1 when the move still runs)
    std::string motion;      // --motion: what is assumed of a move's end (exchange::ApplyMotionSettings)
    Format format = Format::Text;
};
// Asks the controller for its dynamic target, target and error until the move has ended.
int RunWait(const Common &common, const WaitArgs &args);

}  // namespace ctl
