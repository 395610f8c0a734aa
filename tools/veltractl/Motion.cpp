#include "tools/veltractl/Motion.h"

#include "exchange/Motion.h"
#include "link/LinkErrorText.h"
#include "link/Translator.h"
#include "tools/veltractl/AxisRun.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace ctl {

namespace {

int openAddressed(Session &session)
{
    if (const int r = session.resolve())
        return r;
    if (const int r = session.open())
        return r;
    session.address();
    return Success;
}

std::string seconds(std::chrono::milliseconds ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

}  // namespace

int RunStop(const Common &common, Format format)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    const StopOutcome stop = StopMotor();
    if (stop.sendError)
        return session.lineFailure(std::string(stop.heldAt ? "the hold" : "the abort (AB)") + " could not be sent (" +
                                   LinkErrorText(stop.sendError) + ")");
    if (!stop.heldAt)
        return session.lineFailure("no position could be read; the motion was aborted (AB)");
    if (format == Format::Json)
        EmitJson({{"stopped_at", *stop.heldAt}});
    else
        std::cout << "stopped at " << *stop.heldAt << '\n' << std::flush;
    return Success;
}

int RunWait(const Common &common, const WaitArgs &args)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(args.maxSeconds));
    const exchange::MoveWait wait = exchange::WaitForMoveEnd(limit, [] { return StopRequested(); });
    switch (wait.end) {
    case exchange::WaitEnd::Failed: return session.lineFailure(exchange::StatusFailureText(wait.last));
    case exchange::WaitEnd::Stopped: Error("stopped waiting; the move still runs"); return Negative;
    case exchange::WaitEnd::Ended:
    case exchange::WaitEnd::TimedOut: break;
    }
    const bool moving = wait.end == exchange::WaitEnd::TimedOut;
    if (args.format == Format::Json)
        EmitJson({{"moving", moving},
                  {"waited", static_cast<double>(wait.waited.count()) / 1000.0},
                  {"status_word", *wait.last.word}});
    else
        std::cout << (moving ? "still moving after " : "ended after ") << seconds(wait.waited) << " s\n" << std::flush;
    if (moving) {
        Error("the move still runs after " + seconds(wait.waited) + " s");
        return Negative;
    }
    return Success;
}

}  // namespace ctl
