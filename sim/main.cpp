// veltra-sim: serves a simulated line of Veltra controllers on a pseudo-terminal
// until SIGINT or SIGTERM (or until the line vanishes through the vanish fault).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "sim/SimServer.h"

namespace {

// Every fault with what it does, from the table the parser reads: the name in the
// option column, its effect beside it (on the next line when the name is long).
std::string faultList()
{
    // The longest line the wrapping below produces, unless a single word is longer than the room
    // beside the name.
    constexpr std::size_t Width = 79;
    const std::string indent(21, ' ');
    std::string text;
    for (const sim::FaultNameRow &row : sim::FaultNames) {
        std::string line = "    " + std::string(row.name);
        // Pads the name to the 21 columns of the indent: a 10-letter name makes 14 characters and
        // gets 7 spaces. The min keeps the count at 1 or more, so a name that reaches the column
        // is still set off and the subtraction cannot wrap below zero.
        line += std::string(indent.size() - std::min(line.size(), indent.size() - 1), ' ');
        std::string_view what = row.what;
        while (!what.empty()) {
            const std::size_t space = what.find(' ');
            const std::string_view word = what.substr(0, space);
            // The 1 is the joining space: a line of 70 takes a word of 8 (79) and wraps before one
            // of 9. A line no longer than the indent takes its word whatever the length, so an
            // overlong word cannot put out blank lines without end.
            if (line.size() > indent.size() && line.size() + 1 + word.size() > Width) {
                text += line + "\n";
                line = indent;
            }
            line += (line.size() > indent.size() ? " " : "") + std::string(word);
            // The last word needs its own case: npos + 1 wraps to 0, so substr would give the same
            // text again and the loop would not end.
            what = space == std::string_view::npos ? std::string_view() : what.substr(space + 1);
        }
        text += line + "\n";
    }
    return text;
}

std::string usage()
{
    const std::string axes = "1.." + std::to_string(sim::MaxAxis);
    return "Usage: veltra-sim [OPTION]...\n"
           "Simulates a line of Veltra DC-motor controllers on a pseudo-terminal and prints\n"
           "the path of a stable link to it. Runs until interrupted (Ctrl-C) or terminated.\n"
           "\n"
           "  --axes LIST        axes on the line, " +
           axes +
           ", e.g. 1,2,3 or 1-4 (default 1)\n"
           "  --link PATH        where to make the link to the pty (default\n"
           "                     $XDG_RUNTIME_DIR/veltra-sim/COM1, or /tmp/veltra-sim-UID/COM1)\n"
           "  --no-pacing        send at once instead of at 9600 baud with a turnaround\n"
           "  --memory FILE      the controllers' permanent memory (UD stores, RT reloads);\n"
           "                     a missing file starts fresh\n"
           "  --fault NAME[:AXIS]\n"
           "                     switch a fault on, for every axis or for one; repeatable.\n"
           "                     NAME is one of these, each on the axis it is switched on for:\n" +
           faultList() +
           "  --log FILE         write every byte received (<) and sent (>) with time stamps\n"
           "  --help             show this text\n"
           "  --version          show the version\n";
}

// Returns the exit status, so that main can report and leave in one statement. 2 means a wrong
// command line; 1 is kept for a link folder or server that fails.
int usageError(const std::string &msg)
{
    std::cerr << "veltra-sim: " << msg << "\nTry 'veltra-sim --help'.\n";
    return 2;
}

bool parseInt(std::string_view s, int &v)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be the number: "3x" stops before the end, an empty text and a number
    // beyond int are refused, and from_chars skips no blanks and takes no plus sign. After a
    // refusal v may still have changed ("3x" leaves 3).
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Replaces what axes held, so the default goes and the last --axes counts. Order is kept as typed
// and repeats are dropped: "3,1-3" gives 3, 1, 2. On false, axes may hold part of the list.
bool parseAxes(std::string_view list, std::vector<int> &axes, std::string &why)
{
    axes.clear();
    while (true) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        const auto dash = item.find('-');
        int from, to;
        // A single number is a range of one: the comma expression copies from into to and yields
        // false, so it adds no error. Empty items fail in parseInt, which also refuses "1,", "-1"
        // (nothing before the dash) and "1-2-3" ("2-3" is no number).
        if (dash == std::string_view::npos
                ? !parseInt(item, from) || (to = from, false)
                : !parseInt(item.substr(0, dash), from) || !parseInt(item.substr(dash + 1), to) || to < from) {
            why = "bad axis list '" + std::string(list) + "'";
            return false;
        }
        for (int a = from; a <= to; ++a) {
            // Checked for each number rather than for the ends, so the message names the first
            // axis out of range and a huge range stops there instead of filling the list.
            if (a < 1 || a > sim::MaxAxis) {
                why = "axis " + std::to_string(a) + " is not in 1.." + std::to_string(sim::MaxAxis);
                return false;
            }
            bool seen = false;
            for (int b : axes)
                seen = seen || a == b;
            if (!seen)
                axes.push_back(a);
        }
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

// Returns an empty string on failure, with the reason in why. It makes just the last folder of the
// path; the one above must exist.
std::string defaultLink(std::string &why)
{
    std::string dir;
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        dir = std::string(xdg) + "/veltra-sim";
    else
        dir = "/tmp/veltra-sim-" + std::to_string(::getuid());
    // A folder left by an earlier run is no error here; the check below decides whether it can be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = dir + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    // Under /tmp someone else could have made the folder first; use only our own.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        why = dir + " is not a folder of this user";
        return {};
    }
    return dir + "/COM1";
}

}  // namespace

// Exit status: 0 after a stop signal, a vanished line, --help or --version; 1 when the link folder
// or the server fails; 2 for a wrong command line. Arguments take effect in order, so an error
// before --help is reported instead of the help.
int main(int argc, char **argv)
{
    sim::Options opt;
    std::vector<std::pair<sim::Fault, int>> faults;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        const bool takesValue = a == "--axes" || a == "--link" || a == "--memory" || a == "--fault" || a == "--log";
        // Splits at the first '=', so "--link=/a=b" keeps "/a=b". takesValue was worked out before
        // the split and is false for this form, which is why the names are compared again.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            if (a != "--axes" && a != "--link" && a != "--memory" && a != "--fault" && a != "--log")
                return usageError("option '" + a + "' takes no value");
        } else if (takesValue) {
            if (i + 1 >= args.size())
                return usageError("option '" + a + "' needs a value");
            // Takes the next argument whatever it looks like and steps over it: "--log --help"
            // logs to a file named "--help".
            value = args[++i];
        }
        if (a == "--help") {
            std::cout << usage();
            return 0;
        } else if (a == "--version") {
            std::cout << "veltra-sim " VELTRA_VERSION "\n";
            return 0;
        } else if (a == "--no-pacing") {
            opt.pacing = false;
        } else if (a == "--axes") {
            std::string why;
            if (!parseAxes(value, opt.axes, why))
                return usageError(why);
        } else if (a == "--link") {
            // An empty path would look like no --link at all further down and bring in the
            // default.
            if (value.empty())
                return usageError("--link needs a path");
            opt.linkPath = value;
        } else if (a == "--memory") {
            if (value.empty())
                return usageError("--memory needs a file");
            opt.memoryFile = value;
        } else if (a == "--log") {
            if (value.empty())
                return usageError("--log needs a file");
            opt.logFile = value;
        } else if (a == "--fault") {
            const auto colon = value.find(':');
            const auto f = sim::faultFromName(std::string_view(value).substr(0, colon));
            // 0 stands for every axis and stays when no colon follows the name. Typed out, as in
            // NAME:0, it is refused.
            int axis = 0;
            if (!f)
                return usageError("unknown fault '" + value.substr(0, colon) + "'");
            if (colon != std::string::npos &&
                (!parseInt(std::string_view(value).substr(colon + 1), axis) || axis < 1 || axis > sim::MaxAxis))
                return usageError("bad axis in --fault " + value);
            faults.emplace_back(*f, axis);
        } else {
            return usageError("unknown option '" + a + "'");
        }
    }
    // Worked out only when no path was given, because defaultLink creates a folder.
    if (opt.linkPath.empty()) {
        std::string why;
        opt.linkPath = defaultLink(why);
        if (opt.linkPath.empty()) {
            std::cerr << "veltra-sim: " << why << "\n";
            return 1;
        }
    }

    // Block the stop signals before the server's thread starts, so that they are
    // taken here by sigtimedwait and never interrupt the thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::Server server(opt);
    for (const auto &[f, axis] : faults)
        server.setFault(f, axis);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "veltra-sim: " << error << "\n";
        return 1;
    }
    for (const std::string &n : server.takeNotices())
        std::cerr << "veltra-sim: " << n << "\n";
    // Standard output carries the link path alone, and messages go to standard error, so a script
    // can read the path. endl flushes it at once, which matters on a pipe because the process
    // keeps running.
    std::cout << server.linkPath() << std::endl;
    std::cerr << "veltra-sim: axes";
    for (int a : opt.axes)
        std::cerr << ' ' << a;
    std::cerr << " on " << server.slavePath() << (opt.pacing ? "" : ", no pacing") << "\n";

    const timespec tick{0, 200 * 1000 * 1000};
    while (true) {
        siginfo_t info;
        // Gives the signal's number, or -1 when the 200 ms pass or another signal's handler
        // interrupts; either way the loop just goes round again. The tick bounds how late a notice
        // or a vanished line is seen.
        const int sig = sigtimedwait(&stopSignals, &info, &tick);
        // Taken before the tests that leave the loop, so notices waiting when the stop signal
        // arrives are still printed.
        for (const std::string &n : server.takeNotices())
            std::cerr << "veltra-sim: " << n << "\n";
        if (sig > 0)
            break;
        if (server.vanished()) {
            std::cerr << "veltra-sim: the line vanished (fault), ending\n";
            break;
        }
    }
    server.stop();
    return 0;
}
