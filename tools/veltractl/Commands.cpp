#include "tools/veltractl/Commands.h"

#include "tools/veltractl/AxisRun.h"

#include "core/MacroCompare.h"
#include "core/MacroFile.h"
#include "core/MacroFileIo.h"
#include "exchange/LineText.h"
#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "exchange/MonitorPoll.h"
#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/Axes.h"
#include "link/LinkErrorText.h"
#include "link/PortTable.h"
#include "link/ResultCodes.h"
#include "link/Translator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>

#include <unistd.h>

namespace ctl {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

void printJson(const json &value)
{
    EmitJson(value);
}

// Opens the line and addresses the controller; Success or the status to exit with.
int openAddressed(Session &session)
{
    if (const int r = session.resolve())
        return r;
    if (const int r = session.open())
        return r;
    session.address();
    return Success;
}

// --- scan ------------------------------------------------------------------------------

// The probe's answer among the bytes received while an axis was probed: the "B:" line
// of TB, else the first line that came back.
std::string probeAnswer(const std::string &received)
{
    const auto at = received.find("B:");
    const std::vector<std::string> lines =
        exchange::ReplyLines(at == std::string::npos ? received : received.substr(at));
    return lines.empty() ? std::string() : lines.front();
}

// --- watch -----------------------------------------------------------------------------

// The wall-clock time in UTC, ISO 8601 with milliseconds: 2024-05-24T14:03:07.250Z.
std::string utcNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1'000'000);
    return text;
}

// What one step of a poll came to, in a word or two: empty when read, "TP off" when the
// monitor's rules have switched the step off, else the monitor's state text.
std::string stepState(exchange::Record which, const exchange::RecordRead &read)
{
    using exchange::RecordState;
    const char *name = which == exchange::Record::Position ? "TP" : "TF";
    switch (read.state) {
    case RecordState::Ok:
        if (read.value)
            return {};
        return std::string(name) + " not a number";
    case RecordState::Skipped:
    case RecordState::NotReached: return std::string(name) + " off";
    case RecordState::SendError:
    case RecordState::ReadError:
    case RecordState::FrameError: break;
    }
    return exchange::PollEffectOf(which, read.state).info;
}

struct PollLine {
    std::string time;
    int axis = 0;
    std::optional<int32_t> position, following;
    std::string state;
};

PollLine pollLine(const exchange::PollOutcome &poll)
{
    PollLine line{utcNow(), poll.axis, std::nullopt, std::nullopt, {}};
    if (poll.position.state == exchange::RecordState::Ok)
        line.position = poll.position.value;
    if (poll.followingError.state == exchange::RecordState::Ok)
        line.following = poll.followingError.value;
    if (poll.busy)
        line.state = "line busy";
    for (const auto &[which, read] : {std::pair{exchange::Record::Position, &poll.position},
                                      std::pair{exchange::Record::FollowingError, &poll.followingError}}) {
        const std::string state = stepState(which, *read);
        if (!state.empty())
            line.state += (line.state.empty() ? "" : ", ") + state;
    }
    if (line.state.empty())
        line.state = "ok";
    return line;
}

std::string numberOr(const std::optional<int32_t> &value, const char *none)
{
    return value ? std::to_string(*value) : none;
}

void printPollLine(const PollLine &line, Format format)
{
    switch (format) {
    case Format::Json:
        printJson({{"time", line.time},
                   {"axis", line.axis},
                   {"position", line.position ? json(*line.position) : json()},
                   {"following_error", line.following ? json(*line.following) : json()},
                   {"state", line.state}});
        return;
    case Format::Csv:
        Out() << line.time << ',' << line.axis << ',' << numberOr(line.position, "") << ','
              << numberOr(line.following, "") << ",\"" << line.state << "\"\n";
        break;
    case Format::Text:
        Out() << line.time << ' ' << line.axis << ' ' << numberOr(line.position, "-") << ' '
              << numberOr(line.following, "-") << ' ' << line.state << '\n';
        break;
    }
}

// Sleeps until `until`, or less when a stop signal comes.
void sleepUntil(Clock::time_point until)
{
    while (!StopRequested()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec pause{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        nanosleep(&pause, nullptr);  // a signal ends it early; the loop looks at the flag
    }
}

// --- macros ----------------------------------------------------------------------------

// Standard input as a macro file's bytes: read once (every axis of a set copies the same
// file), at most a macro file's largest size and one byte more, so that a larger one is
// told from one that fits.
const std::string &standardInput()
{
    static const std::string bytes = [] {
        std::string all;
        char chunk[4096];
        while (all.size() <= macro::LargestFile) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }();
    return bytes;
}

json slotsJson(const std::vector<macro::SlotComparison> &slots)
{
    json out = json::array();
    for (const macro::SlotComparison &c : slots)
        out.push_back({{"slot", c.slot},
                       {"state", exchange::SlotStateName(c.state)},
                       {"file", c.file},
                       {"controller", c.controller}});
    return out;
}

// What a copy came to, for --json.
json copyJson(const std::string &file, const exchange::CopyOutcome &outcome)
{
    json result = {{"file", file},
                   {"macros", outcome.macros},
                   {"sent", outcome.sent},
                   {"not_sent", outcome.notSent},
                   {"stopped", outcome.stopped || outcome.verifyStopped},
                   {"verified", outcome.verified},
                   {"verdict", exchange::CopyVerdict(outcome)}};
    if (outcome.verified && !outcome.readBack.failed()) {
        result["identical"] = outcome.verification.identical;
        result["problems"] = slotsJson(outcome.verification.problems);
    }
    return result;
}

// A dry run: the lines a copy would send to the axis, with the pauses after them.
int printCopyPlan(const Common &common, const std::string &file, const macro::Table &set, const PushArgs &args)
{
    std::vector<exchange::CopyLine> plan = exchange::CopyPlan(set, {args.clear, args.verify});
    if (common.axis)
        plan.insert(plan.begin(), exchange::CopyLine{{'\x01', AxisAddress[static_cast<std::size_t>(common.axis)]}, 0});
    json lines = json::array();
    for (const exchange::CopyLine &line : plan) {
        // A selection goes out without a CR; every command with one.
        const std::string bytes = line.command[0] == '\x01' ? line.command : line.command + "\r";
        if (args.format == Format::Json)
            lines.push_back({{"send", bytes}, {"pause_ms", line.pauseMs}});
        else
            Out() << exchange::Shown(bytes) << (line.pauseMs ? "  (then " + std::to_string(line.pauseMs) + " ms)" : "")
                  << '\n';
    }
    if (args.format == Format::Json)
        printJson({{"file", file}, {"dry_run", true}, {"lines", lines}, {"verify", args.verify}});
    else if (args.verify)
        Out() << "then the controller read back to verify\n";
    Out() << std::flush;
    return Success;
}

// Reads a macro file for a push or a diff: the table, or the status to exit with after
// saying why. Numbers over 31 and an end-of-file mark are told and the rest is used, as
// the file manager does; a number that does not convert makes the file unusable.
// A macro that cannot go on the line as it stands (a control byte, a character off the
// line) refuses the whole file; typographic dashes become '-'.
// Its warnings are written under --quiet too; --strict refuses a file with any.
std::optional<macro::Table> readMacroFile(const std::string &path, bool strict, int &status)
{
    if (path == "-" && standardInput().size() > macro::LargestFile) {
        Error("standard input: over " + std::to_string(macro::LargestFile) + " bytes, no macro file");
        status = Usage;
        return std::nullopt;
    }
    exchange::MacroFileLoad load =
        path == "-" ? exchange::LoadMacroFileBytes("standard input", standardInput()) : exchange::LoadMacroFile(path);
    for (const std::string &note : load.notes)
        Error("warning: " + note);
    if (!load.table) {
        Error(load.error);
        status = Usage;
        return std::nullopt;
    }
    if (strict && !load.notes.empty()) {
        status = Report({exchange::OutcomeCode::BadFile, path + ": " + std::to_string(load.notes.size()) +
                                                             " warning(s) and --strict: nothing of the file was sent"});
        return std::nullopt;
    }
    exchange::LineTable line = exchange::ForLine(*load.table);
    if (!line.ok()) {
        status =
            Report({exchange::OutcomeCode::BadFile, path + ": " + line.refusal + "; nothing of the file was sent"});
        return std::nullopt;
    }
    status = Success;
    return std::move(line.table);
}

// Says what a listing met that a file cannot show: over-range numbers and a number field
// that does not convert (the listing stops there).
void noteListingEvent(const Common &common, const exchange::ListingEvent &event)
{
    const exchange::ListingNote note = exchange::NoteOf(event);
    if (note.stops)
        Error(note.text);
    else if (!note.text.empty())
        Note(common, note.text);
}

// Reads the addressed controller's macros as Read Veltra does: the table, or the status
// to exit with after saying why.
std::optional<macro::Table> readController(Session &session, int &status)
{
    const Common &common = session.common();
    Progress(common, "reading the controller's macros");
    const exchange::ConfirmedListing read = exchange::ReadConfirmedListing(
        session.line(), session.who(),
        [&common](const exchange::ListingEvent &event) {
            noteListingEvent(common, event);
            if (event.kind == exchange::ListingEvent::Kind::Macro)
                Progress(common, "reading macro " + std::to_string(event.number));
        },
        [] { return StopRequested(); });
    EndProgress(common);
    if (read.stopped) {
        status = exchange::ExitStatusOf(exchange::StopCodeOf(StopSignal()));
        return std::nullopt;
    }
    // A number that does not convert has been said as the listing met it.
    if (read.outcome.code == exchange::OutcomeCode::Negative)
        status = exchange::ExitStatusOf(read.outcome.code);
    else
        status = session.report(read.outcome);
    if (status != Success)
        return std::nullopt;
    return read.listing.table;
}

}  // namespace

int RunPorts(const Common &, Format format)
{
    const PortTable names = exchange::PortTableNow();
    json all = json::array();
    for (int n = 1; n <= PortCount; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (format == Format::Json)
            all.push_back({{"port", name}, {"target", names[static_cast<std::size_t>(n)]}});
        else
            Out() << name << ' ' << names[static_cast<std::size_t>(n)] << '\n';
    }
    if (format == Format::Json)
        printJson(all);
    return Success;
}

int RunScan(const Common &common, const ScanArgs &args)
{
    const std::optional<Preset> preset = exchange::PresetNamed(args.preset);
    if (!preset) {
        Error("--preset " + args.preset + ": one of " + std::string(exchange::PresetNames));
        return Usage;
    }
    if (args.network && common.axis) {
        Error("--axis chooses the one axis to probe; a network search (--network) probes them all");
        return Usage;
    }
    Session session(common);
    if (const int r = session.resolve())
        return r;
    if (const int r = session.open())
        return r;

    // The probe's answer is taken from what the line brings while the axis is probed.
    std::string received;
    session.listen([&received](LineDirection direction, std::string_view bytes) {
        if (direction == LineDirection::Received)
            received += bytes;
    });
    const auto single = static_cast<uint8_t>(common.axis ? common.axis : 1);
    std::vector<std::pair<uint8_t, std::string>> found;
    const exchange::ScanOutcome outcome = exchange::ScanAsStart(
        session.line(), args.network, single, *preset,
        [&](uint8_t n, bool answered) {
            Progress(common, (answered ? "found Veltra at: " : "searching device # ") + std::to_string(n));
            if (answered)
                found.emplace_back(n, exchange::Shown(probeAnswer(received)));
            received.clear();
        },
        [] { return StopRequested(); });
    session.listen(nullptr);
    EndProgress(common);
    if (outcome.stopped)
        return exchange::ExitStatusOf(exchange::StopCodeOf(StopSignal()));
    if (outcome.sendError)
        return session.lineFailure("the probe of axis " + std::to_string(outcome.failedAxis) + " could not be sent (" +
                                   LinkErrorText(outcome.sendError) + ")");

    std::sort(found.begin(), found.end());
    json all = json::array();
    for (const auto &[axis, answer] : found) {
        if (args.format == Format::Json)
            all.push_back({{"axis", axis}, {"answer", answer}});
        else
            Out() << int(axis) << ' ' << answer << '\n';
    }
    if (args.format == Format::Json)
        printJson(all);
    if (found.empty()) {
        Note(common, "no Veltra controller found");
        return Negative;
    }
    return Success;
}

int RunSend(const Common &common, const SendArgs &args)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    json all = json::array();
    int status = Success;
    for (const std::string &command : args.commands) {
        if (StopRequested())
            break;
        std::vector<std::string> reply;
        exchange::Outcome outcome;
        if (args.straight) {
            exchange::StraightResult straight = exchange::RunStraight(session.line(), command);
            reply = exchange::ReplyLines(straight.bytes);
            outcome = std::move(straight.outcome);
        } else {
            exchange::CommandResult result = exchange::RunCommand(session.line(), command);
            if (!result.reply.empty())
                reply.push_back(result.reply);
            outcome = std::move(result.outcome);
        }
        // A reply that is not one is not passed on as one.
        if (outcome.code == exchange::OutcomeCode::LineFailed)
            reply.clear();
        if (args.format == Format::Json) {
            all.push_back({{"command", command}, {"reply", reply}});
        } else {
            for (const std::string &line : reply)
                Out() << line << '\n';
        }
        if (!FlushOutput())
            break;
        if (!outcome.ok()) {
            status = session.report(outcome);
            break;
        }
    }
    if (args.format == Format::Json) {
        printJson(all);
        FlushOutput();
    }
    return status;
}

int RunWatch(const Common &common, const WatchArgs &args)
{
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    std::vector<uint8_t> axes = args.axes;
    if (args.allAxes) {
        int status = Success;
        const auto found = SearchWholeLine(session, status);
        if (!found)
            return status;
        axes = *found;
    }
    if (axes.empty())
        axes.push_back(static_cast<uint8_t>(common.axis));
    // A controller with its echo on would put the echo of each query in front of its
    // record; the check switches it off. One that does not answer shows in the polls.
    for (const uint8_t n : axes) {
        if (axes.size() > 1)
            session.address(n);
        exchange::ConfirmAxis(session.line());
    }
    if (args.format == Format::Csv)
        Out() << "time,axis,position,following_error,state\n";
    if (!FlushOutput())
        return Success;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / args.rate));
    // Each axis of a set keeps its own poll state; one that can be read no more is left
    // out of the next beats while the others go on.
    std::map<uint8_t, bool> resync;
    std::vector<uint8_t> lost;
    bool failed = false;
    auto next = Clock::now();
    for (long n = 0; (args.count == 0 || n < args.count) && !StopRequested(); ++n) {
        if (n > 0) {
            // On the rate's beat; a poll that overran it starts the next one at once.
            next = std::max(next + period, Clock::now());
            sleepUntil(next);
            if (StopRequested())
                break;
        }
        for (const uint8_t axis : axes) {
            if (std::find(lost.begin(), lost.end(), axis) != lost.end() || StopRequested())
                continue;
            if (axes.size() > 1)
                session.address(axis);
            // Both records every time: a record that failed once is asked for again, so the
            // position is followed as long as it can be read.
            const exchange::PollOutcome poll = exchange::PollOnce(session.line(), {}, resync[axis]);
            const PollLine line = pollLine(poll);
            printPollLine(line, args.format);
            if (!FlushOutput())
                return Success;
            resync[axis] = poll.resync;
            const bool read = line.position && line.following;
            failed = failed || !read;
            const std::string who = axes.size() > 1 ? "axis " + std::to_string(axis) + ": " : "";
            if (!line.position && !line.following) {
                const std::string why =
                    who + "neither the position nor the following error could be read (" + line.state + ")";
                if (args.failFast || lost.size() + 1 == axes.size())
                    return session.lineFailure(why);
                Error(why + "; no longer polled");
                lost.push_back(axis);
            } else if (!read && args.failFast) {
                return session.lineFailure(who + "a poll failed (" + line.state + ")");
            }
        }
    }
    if (failed)
        return session.lineFailure("a poll failed to read the position or the following error");
    return Success;
}

int RunPull(const Common &common, const std::string &fileGiven, Format format)
{
    const std::string file = PathForAxis(fileGiven, common.axis);
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    int status = Success;
    std::optional<macro::Table> table = readController(session, status);
    if (!table)
        return status;  // the file is left as it was
    if (const std::string cannot = exchange::CannotBeFiled(*table); !cannot.empty()) {
        Error(cannot + "; nothing written");
        return Negative;
    }
    const std::string bytes = exchange::MacroFileNow(*table);
    if (file == "-") {
        // With --json the macros go into the JSON result instead of the file's text.
        if (format != Format::Json) {
            Out() << bytes;
            if (!FlushOutput())
                return exchange::ExitStatusOf(exchange::StopCodeOf(StopSignal()));
        }
    } else if (const std::string error = macro::WriteFileBytes(file, bytes); !error.empty()) {
        Error(file + ": " + error);
        return Usage;
    }
    if (format == Format::Json) {
        json macros = json::object();
        for (int n = 0; n < macro::SlotCount; ++n)
            if (!(*table)[n].empty())
                macros[std::to_string(n)] = (*table)[n];
        printJson({{"file", file}, {"macros", macros}});
    }
    return Success;
}

int RunPush(const Common &common, const PushArgs &args)
{
    int status = Success;
    const std::string file = PathForAxis(args.file, common.axis);
    const std::optional<macro::Table> set = readMacroFile(file, args.strict, status);
    if (!set)
        return status;
    const int total = exchange::MacrosIn(*set);
    if (total == 0) {
        Error(file + ": no macros in the file");
        return Usage;
    }
    if (args.dryRun)
        return printCopyPlan(common, file, *set, args);
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    // Nothing goes out to a controller that does not answer, and one with its echo on
    // would read back with its echo in front of the listing.
    if (const int r = session.confirm())
        return r;

    exchange::CopyEvents events;
    int written = 0;
    events.macro = [&](int slot, const std::string &, bool sent) {
        ++written;
        if (!sent)
            Error("macro " + std::to_string(slot) + " could not be sent");
        Progress(common, "writing " + std::to_string(written) + " of " + std::to_string(total));
    };
    events.stopRequested = [] { return StopRequested(); };
    events.readBackStarts = [&common] { Progress(common, "reading back to verify"); };
    events.listing = [&common](const exchange::ListingEvent &event) { noteListingEvent(common, event); };
    if (args.clear)
        Progress(common, "clearing the controller's macros");
    const exchange::CopyOutcome outcome = exchange::CopyMacros(session.line(), *set, {args.clear, args.verify}, events);
    EndProgress(common);
    const exchange::Outcome finished =
        exchange::FinishCopy(session.line(), outcome, exchange::StopCodeOf(StopSignal()), session.who());
    if (args.format == Format::Json) {
        printJson(copyJson(file, outcome));
    } else if (finished.code != exchange::OutcomeCode::LineFailed || !outcome.verified || outcome.readBack.failed()) {
        // The verdict lines tell a verification's result; a controller that stopped
        // answering gets no verdict of a comparison that says nothing about it.
        for (const std::string &line : exchange::CopyVerdict(outcome))
            Out() << line << '\n';
    }
    FlushOutput();
    if (finished.code == exchange::OutcomeCode::NotVerified)
        return exchange::ExitStatusOf(finished.code);  // the verdict names each slot
    return session.report(finished);
}

int RunDiff(const Common &common, const std::string &fileGiven, Format format, bool strict)
{
    const std::string file = PathForAxis(fileGiven, common.axis);
    int status = Success;
    const std::optional<macro::Table> fileTable = readMacroFile(file, strict, status);
    if (!fileTable)
        return status;
    Session session(common);
    if (const int r = openAddressed(session))
        return r;
    const std::optional<macro::Table> controller = readController(session, status);
    if (!controller)
        return status;

    json all = json::array();
    bool same = true;
    for (const macro::SlotComparison &c : macro::CompareTables(*fileTable, *controller)) {
        if (c.state == macro::SlotState::Empty)
            continue;
        same = same && c.state == macro::SlotState::Identical;
        if (format == Format::Json)
            all.push_back({{"slot", c.slot},
                           {"state", exchange::SlotStateName(c.state)},
                           {"file", c.file},
                           {"controller", c.controller}});
        else
            Out() << c.slot << ' ' << exchange::SlotStateName(c.state) << ' ' << (c.file.empty() ? "-" : c.file) << ' '
                  << (c.controller.empty() ? "-" : c.controller) << '\n';
    }
    if (format == Format::Json)
        printJson(all);
    Out() << std::flush;
    return same ? Success : Negative;
}

}  // namespace ctl
