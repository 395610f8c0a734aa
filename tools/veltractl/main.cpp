// veltractl: the controllers from scripts. The same exchanges as the operator program's
// windows (the search, the command path, the monitor's poll, the macro file manager's
// read, copy and compare), with their bytes and time-outs, on the command line.
#include "exchange/AxisSet.h"
#include "tools/veltractl/AxisRun.h"
#include "tools/veltractl/Commands.h"
#include "tools/veltractl/Motion.h"
#include "tools/veltractl/Session.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace {

constexpr const char *ExitStatusText = R"(Exit status (every subcommand):
  0  success
  1  the controller answered, but the outcome is negative: a difference, a failed
     verification (each slot named), a command the translator refused
  2  wrong usage: options, arguments, a macro file that cannot be read
  3  the line failed: the port cannot be opened or is held by another program, a
     time-out, the link lost, an axis that does not answer, a reply that is not a
     reply, a watch poll that did not read its position or following error; one
     line on standard error names the port and the cause
  129, 130, 141, 143  stopped at the next exchange boundary by SIGHUP, SIGINT
     (Ctrl-C), a closed standard output (SIGPIPE) or SIGTERM; the port is given back

Commands and macro texts go on the line as printable ASCII: typographic minus signs
and dashes become '-'; a control byte (CR, LF, the selection byte 0x01, ...) or any
other character refuses the command or the whole macro file before anything is sent.

Ports: COM1..COM6 go where $VELTRA_COM1..$VELTRA_COM6 say, else where the operator
program's Ports dialog assigned them, else to /dev/ttyS0..5; a device path or a tcp://, rfc2217:// or tls://HOST:PORT URL
may be given directly. The port is held exclusively while veltractl runs.

Axes: --axis N addresses one controller; a set (--axis 1-3,7 or --axis all, the
axes a search of the whole line finds) runs the subcommand on each axis in turn on
the one line, each exchange whole: every line of text output starts with the axis
number, --json gives one array of {"axis", "status", "result"}, and the exit status
is the worst of them; watch polls the axes in turn at every beat, a row each. With --json a failure is an object on standard output too:
{"status": 3, "port": ..., "cause": ...}.

Examples:
  veltractl --axis 2 send TP
  veltractl scan --network 4 --preset tarsis
  veltractl --axis 1 watch --count 8 --csv
  veltractl --axis 2 send MR10000 && veltractl --axis 2 wait --max-time 30
  veltractl --axis 3 macros pull stage3.vmf
  veltractl --axis 1-4 macros pull 'stage{axis}.vmf'
  veltractl --axis all macros push --clear --json stage.vmf
  veltractl --axis 3 macros push --dry-run stage3.vmf
  generate-macros | veltractl --axis 3 macros push -
  veltractl --axis 3 macros diff stage3.vmf)";

ctl::Format formatOf(bool csv, bool json)
{
    return json ? ctl::Format::Json : csv ? ctl::Format::Csv : ctl::Format::Text;
}

int usageError(const std::string &text, bool json = false)
{
    std::fprintf(stderr, "veltractl: %s\nTry 'veltractl --help'.\n", text.c_str());
    if (json)
        std::printf("%s\n", nlohmann::json{{"status", int(ctl::Usage)}, {"port", ""}, {"cause", text}}
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
    return ctl::Usage;
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Drives Veltra DC-motor motion controllers from scripts: the operator program's searches,\n"
                 "commands, position poll and macro transfers, with its bytes, time-outs and verification.",
                 "veltractl"};
    app.footer(ExitStatusText);
    app.set_version_flag("--version", std::string("veltractl ") + VELTRA_VERSION);
    app.require_subcommand(1);
    app.fallthrough();  // the common options may come after the subcommand too

    ctl::Common common;
    app.add_option("--port", common.port, "COMn, a device path or a tcp://, rfc2217://, tls:// URL (default COM1)")
        ->option_text("COMn|DEVICE|URL");
    std::string axisText;
    app.add_option("--axis", axisText,
                   "the controller N (1-16) to select on a network line, or a set of them (1-3,7, or all: the "
                   "axes a search finds), one after the other; without it no selection is sent")
        ->option_text("N|SET|all");
    app.add_flag("--quiet,-q", common.quiet, "no messages but errors, no progress");
    app.add_flag("--verbose,-v", common.verbose,
                 "the bytes both ways, time-stamped, on standard error (not with --quiet)");
    double timeout = 0;
    app.add_option("--timeout", timeout,
                   "how long a reply may take before it counts as lost (default 0.8; the 20 ms between two bytes "
                   "of a reply stay)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.05, 60.0));
    app.add_option("--wait-port", common.waitPortSeconds,
                   "while another program holds the port, try again for up to SECONDS (default 0: fail at once)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 3600.0));

    bool json = false;
    bool csv = false;

    auto *ports = app.add_subcommand("ports", "COM1 to COM6 and where each goes");
    ports->add_flag("--json", json, "JSON output");

    ctl::ScanArgs scan;
    auto *scanCmd = app.add_subcommand(
        "scan", "START's search: probe the axis (--axis, default 1) or the network, load the preset into each "
                "controller found, print each found (axis and its TB answer)");
    scanCmd->add_option("--network", scan.network, "search axes 1 to 4 or 1 to 16")->check(CLI::IsMember({4, 16}));
    scanCmd->add_option("--preset", scan.preset, "preset loaded into each controller found (default none)")
        ->option_text("none|default|tarsis|orvan");
    scanCmd->add_flag("--json", json, "JSON output");

    ctl::SendArgs send;
    auto *sendCmd = app.add_subcommand(
        "send", "each COMMAND through the command translator, its answer printed; --straight sends it as typed "
                "and prints what comes back until the line falls quiet");
    sendCmd->add_flag("--straight", send.straight, "send as typed, without the translator's guard");
    sendCmd->add_flag("--json", json, "JSON output");
    sendCmd->add_option("COMMAND", send.commands, "commands, one an argument")->required();

    ctl::WatchArgs watch;
    auto *watchCmd = app.add_subcommand(
        "watch", "the position monitor's TP/TF poll, one line a poll: time (UTC), axis, position, following "
                 "error, state; a set of axes is polled axis after axis at every beat; ends after --count polls "
                 "or on Ctrl-C/SIGTERM");
    watchCmd->add_option("--rate", watch.rate, "polls a second (default 4)")->check(CLI::Range(0.1, 50.0));
    watchCmd->add_option("--count", watch.count, "stop after N polls (default: until stopped)")
        ->check(CLI::PositiveNumber);
    watchCmd->add_flag("--fail-fast", watch.failFast, "end at the first poll that fails to read a record (exit 3)");
    watchCmd->add_flag("--csv", csv, "CSV with a header line (not with --json)");
    watchCmd->add_flag("--json", json, "one JSON object a line");

    auto *stopCmd = app.add_subcommand(
        "stop", "stop the motor as the program's stop does: hold it at the position just read; when no position "
                "can be read, abort the motion (AB) and fail");
    stopCmd->add_flag("--json", json, "JSON output");

    ctl::WaitArgs wait;
    auto *waitCmd = app.add_subcommand(
        "wait", "ask the controller's status (TS) every 0.1 s until no move runs; status 1 when one still runs "
                "after --max-time. Any line sent stops a macro the controller runs");
    waitCmd->add_option("--max-time", wait.maxSeconds, "give up after SECONDS (default 60)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    waitCmd->add_flag("--json", json, "JSON output");

    auto *macros = app.add_subcommand("macros", "the controller's macros and macro files");
    macros->require_subcommand(1);
    std::string file;
    auto *pull = macros->add_subcommand("pull", "read the controller's macros (Read Veltra) into FILE, or to "
                                                "standard output for -; the file is replaced whole or not at all");
    pull->add_option("FILE", file,
                     "the macro file to write, - for standard output; {axis} in it becomes the "
                     "axis number")
        ->required();
    pull->add_flag("--json", json, "JSON output: the file and its macros (with -, the macros only)");
    ctl::PushArgs push;
    auto *pushCmd = macros->add_subcommand(
        "push", "copy FILE's macros into the controller and read them back to verify; a failed verification "
                "names each slot");
    pushCmd
        ->add_option("FILE", push.file,
                     "the macro file to copy, - for standard input; {axis} in it becomes "
                     "the axis number")
        ->required();
    pushCmd->add_flag("--clear", push.clear,
                      "clear every macro first (RM); the controller must then hold exactly the file's");
    pushCmd->add_flag("--strict", push.strict,
                      "refuse a file with any warning (a number below 0 or over 31, a slot defined twice, a text "
                      "over 127 characters) before anything is sent");
    bool noVerify = false;
    pushCmd->add_flag("--no-verify", noVerify, "do not read the controller back");
    pushCmd->add_flag("--dry-run", push.dryRun,
                      "print the lines that would be sent and the pauses after them; open nothing, send nothing");
    pushCmd->add_flag("--json", json, "JSON output");
    auto *diff = macros->add_subcommand("diff", "compare FILE with the controller, slot by slot: slot, state, "
                                                "file text, controller text; exit 0 when identical, 1 when not");
    diff->add_option("FILE", file, "the macro file to compare; {axis} in it becomes the axis number")->required();
    diff->add_flag("--json", json, "JSON output");
    bool strictDiff = false;
    diff->add_flag("--strict", strictDiff, "refuse a file with any warning");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usageError(e.what());
    }
    if (common.quiet && common.verbose)
        return usageError("--verbose and --quiet do not go together", json);
    if (csv && json)
        return usageError("--csv and --json do not go together");
    common.timeoutMs = static_cast<int>(timeout * 1000.0 + 0.5);

    exchange::AxisSet axes;
    if (!axisText.empty() || app.count("--axis")) {
        axes = exchange::ParseAxisSet(axisText);
        if (!axes.error.empty())
            return usageError("--axis " + axisText + ": " + axes.error, json);
    }
    const bool several = axes.all || (!axes.axes.empty() && !axes.single);
    if (several && (*scanCmd || *ports))
        return usageError(std::string("--axis ") + axisText + ": " + (*ports ? "ports" : "scan") + " takes one axis" +
                              (*scanCmd ? " (--network searches several)" : ""),
                          json);
    if (*pull && several && file == "-" && !json)
        return usageError("macros pull - with several axes needs --json, or a FILE with {axis} in it", json);
    if (*pull && several && file != "-" && file.find("{axis}") == std::string::npos)
        return usageError("macros pull with several axes: FILE needs {axis} in it, one file an axis", json);
    if (*pushCmd && push.dryRun && axes.all)
        return usageError("--axis all needs a search of the line; a dry run sends nothing", json);

    ctl::CatchStopSignals();
    const ctl::Format format = formatOf(csv, json);
    ctl::AxisRunOptions options;
    options.json = json;
    ctl::AxisCommand command;
    if (*ports)
        return ctl::RunPorts(common, format);
    if (*scanCmd) {
        scan.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunScan(c, scan); };
    } else if (*sendCmd) {
        send.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunSend(c, send); };
    } else if (*watchCmd) {
        watch.format = format;
        options.streams = true;
        // A set is one watch: every beat polls each axis in turn, a row each.
        if (several) {
            watch.axes = axes.axes;
            watch.allAxes = axes.all;
            axes = {};
        }
        command = [&](const ctl::Common &c) { return ctl::RunWatch(c, watch); };
    } else if (*stopCmd) {
        command = [&](const ctl::Common &c) { return ctl::RunStop(c, format); };
    } else if (*waitCmd) {
        wait.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunWait(c, wait); };
    } else if (*pull) {
        command = [&](const ctl::Common &c) { return ctl::RunPull(c, file, format); };
    } else if (*pushCmd) {
        push.verify = !noVerify;
        push.format = format;
        options.needsLine = !push.dryRun;
        command = [&](const ctl::Common &c) { return ctl::RunPush(c, push); };
    } else if (*diff) {
        command = [&](const ctl::Common &c) { return ctl::RunDiff(c, file, format, strictDiff); };
    } else {
        return ctl::Usage;
    }
    const int status = ctl::RunOnAxes(common, axes, options, command);
    // A stop signal ends the run with the shell's status for it, whatever the exchange
    // came to when it ended at its next boundary.
    if (const int signal = ctl::StopSignal())
        return exchange::ExitStatusOf(exchange::StopCodeOf(signal));
    return status;
}
