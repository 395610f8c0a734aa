// veltractl: the controllers from scripts. The same exchanges as the operator program's
// windows (the search, the command path, the monitor's poll, the macro file manager's
// read, copy and compare), with their bytes and time-outs, on the command line.
#include "tools/veltractl/Commands.h"
#include "tools/veltractl/Session.h"

#include <CLI/CLI.hpp>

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

Examples:
  veltractl --axis 2 send TP
  veltractl scan --network 4 --preset tarsis
  veltractl --axis 1 watch --count 8 --csv
  veltractl --axis 3 macros pull stage3.vmf
  veltractl --axis 3 macros push --clear stage3.vmf
  veltractl --axis 3 macros diff stage3.vmf)";

ctl::Format formatOf(bool csv, bool json)
{
    return json ? ctl::Format::Json : csv ? ctl::Format::Csv : ctl::Format::Text;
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
    app.add_option("--axis", common.axis,
                   "select controller N (1-16) on a network line; without it no selection is sent")
        ->option_text("N");
    auto *quiet = app.add_flag("--quiet,-q", common.quiet, "no messages but errors, no progress");
    app.add_flag("--verbose,-v", common.verbose, "the bytes both ways, time-stamped, on standard error")
        ->excludes(quiet);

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
                 "error, state; ends after --count polls or on Ctrl-C/SIGTERM");
    watchCmd->add_option("--rate", watch.rate, "polls a second (default 4)")->check(CLI::Range(0.1, 50.0));
    watchCmd->add_option("--count", watch.count, "stop after N polls (default: until stopped)")
        ->check(CLI::PositiveNumber);
    watchCmd->add_flag("--fail-fast", watch.failFast, "end at the first poll that fails to read a record (exit 3)");
    auto *watchCsv = watchCmd->add_flag("--csv", csv, "CSV with a header line");
    watchCmd->add_flag("--json", json, "one JSON object a line")->excludes(watchCsv);

    auto *macros = app.add_subcommand("macros", "the controller's macros and macro files");
    macros->require_subcommand(1);
    std::string file;
    auto *pull = macros->add_subcommand("pull", "read the controller's macros (Read Veltra) into FILE, or to "
                                                "standard output for -; the file is replaced whole or not at all");
    pull->add_option("FILE", file, "the macro file to write, - for standard output")->required();
    ctl::PushArgs push;
    auto *pushCmd = macros->add_subcommand(
        "push", "copy FILE's macros into the controller and read them back to verify; a failed verification "
                "names each slot");
    pushCmd->add_option("FILE", push.file, "the macro file to copy")->required();
    pushCmd->add_flag("--clear", push.clear,
                      "clear every macro first (RM); the controller must then hold exactly the file's");
    pushCmd->add_flag("--strict", push.strict,
                      "refuse a file with any warning (a number below 0 or over 31, a slot defined twice, a text "
                      "over 127 characters) before anything is sent");
    bool noVerify = false;
    pushCmd->add_flag("--no-verify", noVerify, "do not read the controller back");
    auto *diff = macros->add_subcommand("diff", "compare FILE with the controller, slot by slot: slot, state, "
                                                "file text, controller text; exit 0 when identical, 1 when not");
    diff->add_option("FILE", file, "the macro file to compare")->required();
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
        std::fprintf(stderr, "veltractl: %s\nTry 'veltractl --help'.\n", e.what());
        return ctl::Usage;
    }

    ctl::CatchStopSignals();
    const auto run = [&]() -> int {
        if (*ports)
            return ctl::RunPorts(common, formatOf(false, json));
        if (*scanCmd) {
            scan.format = formatOf(false, json);
            return ctl::RunScan(common, scan);
        }
        if (*sendCmd) {
            send.format = formatOf(false, json);
            return ctl::RunSend(common, send);
        }
        if (*watchCmd) {
            watch.format = formatOf(csv, json);
            return ctl::RunWatch(common, watch);
        }
        if (*pull)
            return ctl::RunPull(common, file);
        if (*pushCmd) {
            push.verify = !noVerify;
            return ctl::RunPush(common, push);
        }
        if (*diff)
            return ctl::RunDiff(common, file, formatOf(false, json), strictDiff);
        return ctl::Usage;
    };
    const int status = run();
    // A stop signal ends the run with the shell's status for it, whatever the exchange
    // came to when it ended at its next boundary.
    if (const int signal = ctl::StopSignal())
        return exchange::ExitStatusOf(exchange::StopCodeOf(signal));
    return status;
}
