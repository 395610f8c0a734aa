// veltractl: the controllers from scripts. The same exchanges as the operator program's
// windows (the search, the command path, the monitor's poll, the macro file manager's
// read, copy and compare), with their bytes and time-outs, on the command line.
#include "exchange/AxisSet.h"
#include "exchange/Motion.h"
#include "exchange/Session.h"
#include "tools/veltractl/AxisRun.h"
#include "tools/veltractl/Commands.h"
#include "tools/veltractl/Motion.h"
#include "tools/veltractl/Session.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Shown by --help below the options. Scripts rely on these statuses, so a change to the codes or
// to the rules for sets and ports has to be made here too.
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
  veltractl --axis 3 macros diff stage3.vmf
  veltractl --port COM1 --port COM2 --axis 1-4 macros push stage.vmf)";

// JSON wins when both flags are set, though main refuses that pair before it asks. With neither
// flag the output is text.
ctl::Format formatOf(bool csv, bool json)
{
    return json ? ctl::Format::Json : csv ? ctl::Format::Csv : ctl::Format::Text;
}

// For errors found before any subcommand runs. The message always goes to standard error; with
// json the same cause is also printed as one compact object on standard output, its port empty
// because no line is in use yet. The replace handler matters since the text may quote an argument
// that is not valid UTF-8: the default handler would throw instead of printing.
int usageError(const std::string &text, bool json = false)
{
    std::fprintf(stderr, "veltractl: %s\nTry 'veltractl --help'.\n", text.c_str());
    if (json)
        std::printf("%s\n", nlohmann::json{{"status", int(ctl::Usage)}, {"port", ""}, {"cause", text}}
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
    return ctl::Usage;
}

// Every option's value, whichever subcommand takes it.
struct Arguments {
    // The parser writes straight into these fields by reference, so the object must outlive the
    // parse and stay where it is.
    ctl::Common common;
    std::vector<std::string> ports;  // --port, as often as it is given
    // Kept as typed, since it may be a number, a set or "all"; main hands it to ParseAxisSet after
    // the parse.
    std::string axisText;
    // In seconds. It stays 0 when --timeout is not given, which becomes timeoutMs 0, the default
    // time-out.
    double timeout = 0;
    // One flag serves every subcommand's --json, and main copies the resulting format into the
    // chosen subcommand's arguments.
    bool json = false;
    bool csv = false;
    ctl::ScanArgs scan;
    ctl::SendArgs send;
    ctl::WatchArgs watch;
    ctl::WaitArgs wait;
    ctl::PushArgs push;
    std::string file;  // pull's and diff's FILE
    // The option is a negative, the argument of RunPush a positive: main turns this into
    // push.verify after the parse.
    bool noVerify = false;
    bool strictDiff = false;
};

// The subcommands made for this run; one not made is null.
struct Subcommands {
    // The CLI::App that made each subcommand owns it; these pointers only look at it and are good
    // as long as the parser lives.
    CLI::App *ports = nullptr, *scan = nullptr, *send = nullptr, *watch = nullptr, *stop = nullptr, *wait = nullptr,
             *pull = nullptr, *push = nullptr, *diff = nullptr;
};

// False both for a subcommand that was not made and for one made but not on the command line, so
// callers need no null check of their own.
bool given(const CLI::App *subcommand)
{
    return subcommand && subcommand->parsed();
}

void addPorts(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.ports = app.add_subcommand("ports", "COM1 to COM6 and where each goes");
    s.ports->add_flag("--json", a.json, "JSON output");
}

void addScan(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.scan = app.add_subcommand(
        "scan", "START's search: probe the axis (--axis, default 1) or the network, load the preset into each "
                "controller found, print each found (axis and its TB answer)");
    // Since the check admits only 4 and 16, the field's 0 can only mean that the option was not
    // given: a search of one axis.
    s.scan->add_option("--network", a.scan.network, "search axes 1 to 4 or 1 to 16")->check(CLI::IsMember({4, 16}));
    s.scan->add_option("--preset", a.scan.preset, "preset loaded into each controller found (default none)")
        ->option_text("none|default|tarsis|orvan");
    s.scan->add_flag("--json", a.json, "JSON output");
}

void addSend(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.send = app.add_subcommand(
        "send", "each COMMAND through the command translator, its answer printed; --straight sends it as typed "
                "and prints what comes back until the line falls quiet");
    s.send->add_flag("--straight", a.send.straight, "send as typed, without the translator's guard");
    s.send->add_flag("--json", a.json, "JSON output");
    s.send->add_option("COMMAND", a.send.commands, "commands, one an argument")->required();
}

void addWatch(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.watch = app.add_subcommand(
        "watch", "the position monitor's TP/TF poll, one line a poll: time (UTC), axis, position, following "
                 "error, state; a set of axes is polled axis after axis at every beat; ends after --count polls "
                 "or on Ctrl-C/SIGTERM");
    // The lower bound keeps the rate above zero, so the time between beats, 1 / rate, is finite:
    // from 10 s at 0.1 down to 20 ms at 50.
    s.watch->add_option("--rate", a.watch.rate, "polls a second (default 4)")->check(CLI::Range(0.1, 50.0));
    // A typed 0 is refused, so the field's 0, poll until stopped, is reached only by leaving the
    // option out.
    s.watch->add_option("--count", a.watch.count, "stop after N polls (default: until stopped)")
        ->check(CLI::PositiveNumber);
    s.watch->add_flag("--fail-fast", a.watch.failFast, "end at the first poll that fails to read a record (exit 3)");
    s.watch->add_flag("--csv", a.csv, "CSV with a header line (not with --json)");
    s.watch->add_flag("--json", a.json, "one JSON object a line");
}

void addStop(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.stop = app.add_subcommand(
        "stop", "stop the motor as the program's stop does: hold it at the position just read; when no position "
                "can be read, abort the motion (AB) and fail");
    s.stop->add_flag("--json", a.json, "JSON output");
}

void addWait(CLI::App &app, Arguments &a, Subcommands &s)
{
    s.wait = app.add_subcommand(
        "wait", "ask the controller's dynamic target, target and error (TD, TT, TE) every 0.1 s until the move "
                "has ended: the profile has run out (TD = TT) and the error stays within a band; status 1 when a "
                "move still runs after --max-time. Any line sent stops a macro the controller runs");
    // 0 is allowed and gives the wait a limit of no time at all; the upper bound is one day.
    s.wait->add_option("--max-time", a.wait.maxSeconds, "give up after SECONDS (default 60)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    s.wait
        ->add_option("--motion", a.wait.motion,
                     "what counts as the end of a move: settle-band=COUNTS (|TE|, default 10), settle-reads=N "
                     "(readings in a row, default 2)")
        ->option_text("NAME=N,...")
        ->check([](const std::string &text) {
            // The settings made here are thrown away: this run only finds mistakes while the
            // command line is parsed. An empty string tells the parser that the value is good, any
            // other text becomes its error. RunWait applies the same text again and relies on this
            // check, as it does not look at the result.
            exchange::MotionSettings settings;
            return exchange::ApplyMotionSettings(text, settings);
        });
    s.wait->add_flag("--json", a.json, "JSON output");
}

void addMacros(CLI::App &app, Arguments &a, Subcommands &s)
{
    auto *macros = app.add_subcommand("macros", "the controller's macros and macro files");
    // "macros" does nothing by itself, so without pull, push or diff after it the parse fails.
    macros->require_subcommand(1);
    s.pull = macros->add_subcommand("pull", "read the controller's macros (Read Veltra) into FILE, or to "
                                            "standard output for -; the file is replaced whole or not at all");
    s.pull
        ->add_option("FILE", a.file,
                     "the macro file to write, - for standard output; {axis} in it becomes the "
                     "axis number")
        ->required();
    s.pull->add_flag("--json", a.json, "JSON output: the file and its macros (with -, the macros only)");
    s.push = macros->add_subcommand(
        "push", "copy FILE's macros into the controller and read them back to verify; a failed verification "
                "names each slot");
    // push keeps its FILE in its own arguments, while pull and diff share a.file. Checks on the
    // file name in main must therefore read the field that belongs to the subcommand.
    s.push
        ->add_option("FILE", a.push.file,
                     "the macro file to copy, - for standard input; {axis} in it becomes "
                     "the axis number")
        ->required();
    s.push->add_flag("--clear", a.push.clear,
                     "clear every macro first (RM); the controller must then hold exactly the file's");
    s.push->add_flag("--strict", a.push.strict,
                     "refuse a file with any warning (a number below 0 or over 31, a slot defined twice, a text "
                     "over 127 characters) before anything is sent");
    s.push->add_flag("--no-verify", a.noVerify, "do not read the controller back");
    s.push->add_flag("--dry-run", a.push.dryRun,
                     "print the lines that would be sent and the pauses after them; open nothing, send nothing");
    s.push->add_flag("--json", a.json, "JSON output");
    s.diff = macros->add_subcommand("diff", "compare FILE with the controller, slot by slot: slot, state, "
                                            "file text, controller text; exit 0 when identical, 1 when not");
    s.diff->add_option("FILE", a.file, "the macro file to compare; {axis} in it becomes the axis number")->required();
    s.diff->add_flag("--json", a.json, "JSON output");
    s.diff->add_flag("--strict", a.strictDiff, "refuse a file with any warning");
}

// The subcommands in the order --help lists them.
struct SubcommandEntry {
    // Must be the very word that the add function registers, because namedSubcommand compares the
    // command line with it. "macros" stands here for pull, push and diff together.
    std::string_view name;
    void (*add)(CLI::App &, Arguments &, Subcommands &);
};
constexpr SubcommandEntry SubcommandTable[] = {{"ports", addPorts},  {"scan", addScan}, {"send", addSend},
                                               {"watch", addWatch},  {"stop", addStop}, {"wait", addWait},
                                               {"macros", addMacros}};

// A script starts veltractl for every command, and building every subcommand's options
// was most of the work done before the first byte. When the command line names its
// subcommand beyond doubt (one word that is a subcommand's name, every word before it an
// option of the common ones or its value, no other word anywhere that is a subcommand's
// name), only that subcommand is made: its parse, help and errors are what they would be
// with all of them. Anything else (no subcommand, --help alone, a stray word) makes them
// all, and the parser says what it always said.
const SubcommandEntry *namedSubcommand(int argc, char **argv)
{
    // The common options whose value is a word of its own. With one missing from this list, its
    // value would be taken for a stray word and every subcommand made: slower, but with the same
    // result. The form --axis=2 needs no entry, being a single word.
    constexpr std::string_view CommonWithValue[] = {"--port", "--axis", "--timeout", "--wait-port"};
    const auto entryFor = [](std::string_view word) -> const SubcommandEntry * {
        for (const SubcommandEntry &entry : SubcommandTable)
            if (entry.name == word)
                return &entry;
        return nullptr;
    };
    const SubcommandEntry *found = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // After "--" words are no longer read as options, so the counting below would not hold;
        // the full parser decides.
        if (word == "--")
            return nullptr;
        // Only words before the subcommand are stepped over like this. In "--axis 2 send TP" the 2
        // is skipped with --axis, "send" is found, and TP is then merely checked against the
        // names. After the subcommand, options and their values are checked in the same way, as
        // none of them needs to be understood here.
        if (!found && word.starts_with('-')) {
            if (std::find(std::begin(CommonWithValue), std::end(CommonWithValue), word) != std::end(CommonWithValue))
                ++i;
            continue;
        }
        const SubcommandEntry *entry = entryFor(word);
        // The first word that is neither an option nor its value has to be a subcommand's name.
        if (!found && !entry)
            return nullptr;
        // A second name leaves it open which one is meant: "send stop" could be a command text or
        // another subcommand.
        if (found && entry)
            return nullptr;
        // The search goes on to the last word after a match, since a later name or "--" can still
        // undo it.
        found = found ? found : entry;
    }
    // Still null when there were no words, or only options, such as --help alone.
    return found;
}

// What is wrong with --port given more than once, or empty when nothing is: only macros
// push works on several lines, from a FILE (standard input is read once), each port once.
std::string severalPortsProblem(const Arguments &a, const Subcommands &s)
{
    // One --port or none is the ordinary case and needs none of the checks below.
    if (a.ports.size() < 2)
        return {};
    if (!given(s.push))
        return "--port given " + std::to_string(a.ports.size()) + " times: only macros push works on several lines";
    if (a.push.file == "-")
        return "macros push - reads standard input once: with several --port give a FILE";
    // The same device twice would be refused as in use by the other line: say so plainly.
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        // Each port is compared with those before it, first as typed and then by the path it
        // resolves to. If COM1 goes to /dev/ttyS0, then "--port COM1 --port /dev/ttyS0" is refused
        // although the words differ. An empty path matches nothing, so two ports without one are
        // not taken for the same device.
        const std::string path = exchange::ResolvePort(a.ports[i]).path;
        for (std::size_t j = 0; j < i; ++j)
            if (a.ports[i] == a.ports[j] || (!path.empty() && path == exchange::ResolvePort(a.ports[j]).path))
                return "--port " + a.ports[i] + " is given twice (as " + a.ports[j] + ")";
    }
    return {};
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Drives Veltra DC-motor motion controllers from scripts: the operator program's searches,\n"
                 "commands, position poll and macro transfers, with its bytes, time-outs and verification.",
                 "veltractl"};
    app.footer(ExitStatusText);
    app.set_version_flag("--version", std::string("veltractl ") + VELTRA_VERSION);
    // The parser fails unless exactly one subcommand is given, so the checks after the parse can
    // count on one.
    app.require_subcommand(1);
    app.fallthrough();  // the common options may come after the subcommand too

    Arguments a;
    ctl::Common &common = a.common;
    app.add_option("--port", a.ports,
                   "COMn, a device path or a tcp://, rfc2217://, tls:// URL (default COM1); macros push takes "
                   "it more than once: the same push on each line, the lines at once")
        ->option_text("COMn|DEVICE|URL");
    app.add_option("--axis", a.axisText,
                   "the controller N (1-16) to select on a network line, or a set of them (1-3,7, or all: the "
                   "axes a search finds), one after the other; without it no selection is sent")
        ->option_text("N|SET|all");
    app.add_flag("--quiet,-q", common.quiet, "no messages but errors, no progress");
    app.add_flag("--verbose,-v", common.verbose,
                 "the bytes both ways, time-stamped, on standard error (not with --quiet)");
    app.add_option("--timeout", a.timeout,
                   "how long a reply may take before it counts as lost (default 0.8; the 20 ms between two bytes "
                   "of a reply stay)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.05, 60.0));
    // Written straight into the common options in seconds, unlike --timeout, which is turned into
    // milliseconds after the parse.
    app.add_option("--wait-port", common.waitPortSeconds,
                   "while another program holds the port, try again for up to SECONDS (default 0: fail at once)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 3600.0));

    Subcommands s;
    // Must come before the parse, which knows only the subcommands made by then. The pointers of
    // the others stay null.
    if (const SubcommandEntry *named = namedSubcommand(argc, argv))
        named->add(app, a, s);
    else
        for (const SubcommandEntry &entry : SubcommandTable)
            entry.add(app, a, s);
    // References, not copies: taken before the parse, they show the values it writes.
    bool &json = a.json;
    const std::string &axisText = a.axisText;
    const std::string &file = a.file;

    try {
        // Help and version requests arrive as exceptions too. Their classes derive from
        // ParseError, so their handlers have to stand before that one, or --help would end as
        // wrong usage instead of with status 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Every other parse error gets status 2 in place of the parser's own exit codes, which
        // would not fit the statuses the help text promises.
        return usageError(e.what());
    }
    // From here on come rules between options that the parser does not check. They all run before
    // any port is opened, so wrong usage never touches a line.
    if (common.quiet && common.verbose)
        return usageError("--verbose and --quiet do not go together", json);
    if (a.csv && json)
        return usageError("--csv and --json do not go together");
    // Adding 0.5 rounds to the nearest millisecond: 0.1236 s gives 124.1 and so 124, while 0 gives
    // 0.5 and stays 0, the default.
    common.timeoutMs = static_cast<int>(a.timeout * 1000.0 + 0.5);
    // Without --port the default in Common stands. With several, the whole list goes to RunOnPorts
    // instead.
    if (a.ports.size() == 1)
        common.port = a.ports.front();
    const bool severalPorts = a.ports.size() > 1;
    if (const std::string problem = severalPortsProblem(a, s); !problem.empty())
        return usageError(problem, json);

    exchange::AxisSet axes;
    // Counting the option catches --axis given with an empty value: it goes to the axis parser
    // like any other text instead of passing for no --axis.
    if (!axisText.empty() || app.count("--axis")) {
        axes = exchange::ParseAxisSet(axisText);
        if (!axes.error.empty())
            return usageError("--axis " + axisText + ": " + axes.error, json);
    }
    // "all" counts as a set even though its axes are not known before the search. A single axis,
    // or no --axis, does not.
    const bool several = axes.all || (!axes.axes.empty() && !axes.single);
    // ports lists names and scan does its own searching, so neither can be repeated for each axis
    // of a set.
    if (several && (given(s.scan) || given(s.ports)))
        return usageError(std::string("--axis ") + axisText + ": " + (given(s.ports) ? "ports" : "scan") +
                              " takes one axis" + (given(s.scan) ? " (--network searches several)" : ""),
                          json);
    // In plain text the macros of several axes would run together on standard output; the JSON
    // array keeps them apart by axis.
    if (given(s.pull) && several && file == "-" && !json)
        return usageError("macros pull - with several axes needs --json, or a FILE with {axis} in it", json);
    // Without the placeholder each axis would write to the same name, and the file of the last
    // would replace the others.
    if (given(s.pull) && several && file != "-" && file.find("{axis}") == std::string::npos)
        return usageError("macros pull with several axes: FILE needs {axis} in it, one file an axis", json);
    if (given(s.push) && a.push.dryRun && axes.all)
        return usageError("--axis all needs a search of the line; a dry run sends nothing", json);

    // Set before the first port is opened, so that a signal from here on lets the exchange finish
    // its step and close the port. Until then a signal simply ends the process.
    ctl::CatchStopSignals();
    const ctl::Format format = formatOf(a.csv, json);
    ctl::AxisRunOptions options;
    options.json = json;
    // Each lambda below holds references to locals of main and to the arguments, so it may only be
    // called before main returns. The Common it is given can differ from main's, as it names the
    // port and axis of one run; the lambdas must use that one.
    ctl::AxisCommand command;
    // Returns directly, since listing the ports needs neither an axis nor an open line.
    if (given(s.ports))
        return ctl::RunPorts(common, format);
    if (given(s.scan)) {
        a.scan.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunScan(c, a.scan); };
    } else if (given(s.send)) {
        a.send.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunSend(c, a.send); };
    } else if (given(s.watch)) {
        a.watch.format = format;
        options.streams = true;
        // A set is one watch: every beat polls each axis in turn, a row each.
        if (several) {
            // The set moves into the watch's own arguments and axes is then emptied, in that
            // order. Left in axes, it would run the watch once for each axis, and without --count
            // the first would never give way to the second.
            a.watch.axes = axes.axes;
            a.watch.allAxes = axes.all;
            axes = {};
        }
        command = [&](const ctl::Common &c) { return ctl::RunWatch(c, a.watch); };
    } else if (given(s.stop)) {
        command = [&](const ctl::Common &c) { return ctl::RunStop(c, format); };
    } else if (given(s.wait)) {
        a.wait.format = format;
        command = [&](const ctl::Common &c) { return ctl::RunWait(c, a.wait); };
    } else if (given(s.pull)) {
        command = [&](const ctl::Common &c) { return ctl::RunPull(c, file, format); };
    } else if (given(s.push)) {
        // Settled before the lambda runs, as RunPush looks at push.verify and knows nothing of
        // noVerify.
        a.push.verify = !a.noVerify;
        a.push.format = format;
        // A dry run opens nothing, so the runner must not demand a line for it; it then works with
        // no port present.
        options.needsLine = !a.push.dryRun;
        command = [&](const ctl::Common &c) { return ctl::RunPush(c, a.push); };
    } else if (given(s.diff)) {
        command = [&](const ctl::Common &c) { return ctl::RunDiff(c, file, format, a.strictDiff); };
    } else {
        return ctl::Usage;
    }
    // By now several ports can only mean macros push with a FILE, everything else having been
    // refused above. Both runners take the same command and options.
    const int status = severalPorts ? ctl::RunOnPorts(common, a.ports, axes, options, command)
                                    : ctl::RunOnAxes(common, axes, options, command);
    // A stop signal ends the run with the shell's status for it, whatever the exchange
    // came to when it ended at its next boundary.
    if (const int signal = ctl::StopSignal())
        return exchange::ExitStatusOf(exchange::StopCodeOf(signal));
    return status;
}
