/*
 * Stops a motor or waits for its move to end, on a line opened and addressed for that one run.
 * Both subcommands build a Session and go through openAddressed before any exchange; the wait also
 * confirms the axis, since it depends on readable answers. Results go to standard output as text
 * or JSON, failures through the session's report, and the returned status tells a script which it
 * was. The Session's destructor gives the line back on every return path.
 */
#include "tools/veltractl/Motion.h"

#include "exchange/Motion.h"
#include "exchange/Outcome.h"
#include "link/CommandTables.h"
#include "link/Translator.h"
#include "tools/veltractl/AxisRun.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace ctl {

namespace {

// The order matters: resolve checks the axis and finds the port that open uses, and address needs
// an open line. The first nonzero status is returned as it is, its message already written.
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
    // Milliseconds become seconds with two decimals: 1234 ms gives "1.23".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

}  // namespace

int RunStop(const Common &common, Format format)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    // No check that the axis answers first: whatever the line is like, the stop goes out
    // (an abort when no position can be read), since the motor may be moving.
    const StopReply stop = StopMotor(session.line(), std::string(StopCommands[0]));
    if (!stop.position)
        return session.report({exchange::OutcomeCode::LineFailed,
                               session.who() + ": no position could be read to stop at; the motion was aborted (AB)"});
    if (format == Format::Json)
        EmitJson({{"stopped_at", *stop.position}});
    else
        Out() << "stopped at " << *stop.position << '\n';
    FlushOutput();
    return Success;
}

int RunWait(const Common &common, const WaitArgs &args)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    // A controller with its echo on would answer behind the echo of each query.
    if (const int r = session.confirm())
        return r;
    exchange::MotionSettings settings;
    exchange::ApplyMotionSettings(args.motion, settings);  // checked with the options
    // The cast drops any fraction of a millisecond: 1.5 s gives 1500 ms, 0.0004 s gives 0.
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(args.maxSeconds));
    const exchange::MoveWait wait = exchange::WaitForMoveEnd(
        session.line(), limit, [] { return StopRequested(); }, settings);
    switch (wait.end) {
    case exchange::WaitEnd::Failed:
        return session.report(
            {exchange::OutcomeCode::LineFailed, session.who() + ": " + exchange::ReadFailureText(wait.last.last)});
    // A stop by signal writes no result and no message; the status alone tells of it.
    case exchange::WaitEnd::Stopped: return exchange::ExitStatusOf(exchange::StopCodeOf(StopSignal()));
    case exchange::WaitEnd::Ended:
    case exchange::WaitEnd::TimedOut: break;
    }
    // Failed and Stopped have returned by now, so anything but TimedOut means the move ended.
    const bool moving = wait.end == exchange::WaitEnd::TimedOut;
    if (args.format == Format::Json)
        EmitJson({{"moving", moving},
                  {"waited", static_cast<double>(wait.waited.count()) / 1000.0},
                  {"dynamic_target", wait.last.dynamicTarget},
                  {"target", wait.last.target},
                  {"error", wait.last.error}});
    else
        Out() << (moving ? "still moving after " : "ended after ") << seconds(wait.waited) << " s\n";
    FlushOutput();
    if (moving)
        return Report({exchange::OutcomeCode::Negative,
                       session.who() + ": the move still runs after " + seconds(wait.waited) + " s"});
    return Success;
}

}  // namespace ctl
