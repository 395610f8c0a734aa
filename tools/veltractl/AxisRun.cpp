/*
 * Runs a subcommand's callback over axes and ports and merges what comes back into one status and
 * one output. RunOnPorts starts a thread per port, each calling RunOnAxes on its own copy of the
 * settings; RunOnAxes hands a lone axis to runOne, or goes through a set axis by axis. JSON comes
 * back through EmitJson, which looks at a thread-local store that must be set up before the
 * command is called and reset after it. Text of a set is prefixed by swapping the buffer under
 * Out(). Statuses merge by maximum, so a higher number has to mean a worse end.
 */
#include "tools/veltractl/AxisRun.h"

#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/LinkErrorText.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

namespace ctl {

namespace {

using nlohmann::json;

// The documents a subcommand emitted while they are kept; none kept when empty. Each
// line's thread keeps its own.
thread_local std::optional<std::vector<json>> kept;

// Bytes that are not UTF-8 (a garbled reply) are shown as U+FFFD rather than ending the run.
void print(const json &value)
{
    // Indent -1 keeps a document on one line, which RunOnPorts relies on when it splits a port's
    // output into documents line by line.
    Out() << value.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    FlushOutput();
}

// Puts "N " in front of every line written through it, for the text of one axis of a set.
class PrefixedLines : public std::streambuf
{
public:
    // The target buffer is borrowed, so it must outlive this object.
    PrefixedLines(std::streambuf *to, std::string prefix) : m_to(to), m_prefix(std::move(prefix)) {}

protected:
    // No put area is ever set, so each character written arrives here. The prefix waits for the
    // first character of a line: for axis 3, "ok\nbusy\n" becomes "3 ok\n3 busy\n" with no stray
    // "3 " at the end.
    int_type overflow(int_type c) override
    {
        // An eof argument carries no character to write; anything but eof reports success.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (m_lineStart && m_to->sputn(m_prefix.data(), static_cast<std::streamsize>(m_prefix.size())) !=
                               static_cast<std::streamsize>(m_prefix.size()))
            return traits_type::eof();
        m_lineStart = traits_type::to_char_type(c) == '\n';
        return m_to->sputc(traits_type::to_char_type(c));
    }
    int sync() override { return m_to->pubsync(); }

private:
    std::streambuf *m_to;
    std::string m_prefix;
    bool m_lineStart = true;
};

// The error object of a failed run: its status, port and cause.
json failureObject(int status)
{
    // Reads the failure recorded last, so it has to be called before the next ForgetFailure.
    const Failure &failure = LastFailure();
    return {{"status", status}, {"port", failure.port}, {"cause", failure.cause}};
}

int runOne(const Common &common, const AxisRunOptions &options, const AxisCommand &command)
{
    // With nothing kept, EmitJson prints straight away, so rows of a stream appear as they come.
    if (!options.json || options.streams) {
        const int status = command(common);
        if (options.json && status >= Usage)
            print(failureObject(status));
        return status;
    }
    kept.emplace();
    const int status = command(common);
    // Taken out before the reset, which destroys the vector and returns EmitJson to printing at
    // once.
    std::vector<json> documents = std::move(*kept);
    kept.reset();
    if (status >= Usage) {
        json error = failureObject(status);
        // A failure prints a single object, so just the last document survives in it; a status
        // below Usage prints them all.
        if (!documents.empty())
            error["result"] = documents.back();
        print(error);
    } else {
        for (const json &document : documents)
            print(document);
    }
    return status;
}

}  // namespace

// Writes status only when it returns nothing; on success the caller's value stays as it was.
std::optional<std::vector<uint8_t>> SearchWholeLine(Session &line, int &status)
{
    Progress(line.common(), "searching axes 16 to 1");
    // A stop signal ends the search at the next probe.
    const exchange::ScanOutcome outcome =
        exchange::ScanAsStart(line.line(), 16, 1, Preset::None, {}, [] { return StopRequested(); });
    EndProgress(line.common());
    if (outcome.stopped) {
        status = exchange::ExitStatusOf(exchange::StopCodeOf(StopSignal()));
        return std::nullopt;
    }
    if (outcome.sendError) {
        status = line.lineFailure("the probe of axis " + std::to_string(outcome.failedAxis) + " could not be sent (" +
                                  LinkErrorText(outcome.sendError) + ")");
        return std::nullopt;
    }
    std::vector<uint8_t> found = outcome.found;
    std::sort(found.begin(), found.end());
    if (found.empty()) {
        Error("--axis all: no Veltra controller found");
        status = Negative;
        return std::nullopt;
    }
    return found;
}

void EmitJson(const json &value)
{
    if (kept)
        kept->push_back(value);
    else
        print(value);
}

std::string PathForAxis(const std::string &file, int axis)
{
    static const std::string Mark = "{axis}";
    std::string path = file;
    // The search resumes where the number was put in; digits hold no brace, so the loop ends. For
    // axis 7, "{axis}/m{axis}.vmf" becomes "7/m7.vmf".
    for (std::size_t at = path.find(Mark); at != std::string::npos; at = path.find(Mark, at))
        path.replace(at, Mark.size(), std::to_string(axis));
    return path;
}

int RunOnAxes(const Common &common, const exchange::AxisSet &set, const AxisRunOptions &options,
              const AxisCommand &command)
{
    if (!set.all && (set.axes.empty() || set.single)) {
        Common one = common;
        // An empty set runs the command once with axis 0, which stands for no axis.
        one.axis = set.axes.empty() ? 0 : set.axes.front();
        return runOne(one, options, command);
    }

    // One line held for every axis of the set.
    std::optional<Session> line;
    std::vector<uint8_t> axes = set.axes;
    int worst = Success;
    if (options.needsLine) {
        Common unaddressed = common;
        unaddressed.axis = 0;
        line.emplace(unaddressed);
        int status = line->resolve();
        if (status == Success)
            status = line->open();
        // A failed search leaves its status behind, so the check below handles it together with a
        // failed resolve or open.
        if (status == Success && set.all) {
            if (const auto found = SearchWholeLine(*line, status))
                axes = *found;
        }
        if (status != Success) {
            if (options.json)
                print(failureObject(status));
            return status;
        }
        line->hold();
    }

    json results = json::array();
    for (const uint8_t n : axes) {
        // Axes not reached before a stop get no entry in the results and do not count in the
        // status.
        if (StopRequested())
            break;
        // Without this, an axis that fails without recording a cause would show the port and cause
        // of an earlier one.
        ForgetFailure();
        SetMessagePrefix("axis " + std::to_string(n) + ": ");
        Common one = common;
        one.axis = n;
        int status = Success;
        if (options.json && !options.streams) {
            kept.emplace();
            status = command(one);
            json result = {{"axis", n}, {"status", status}};
            if (!kept->empty())
                result["result"] = kept->back();
            kept.reset();
            if (status >= Usage) {
                result["port"] = LastFailure().port;
                result["cause"] = LastFailure().cause;
            }
            results.push_back(std::move(result));
        } else {
            PrefixedLines prefixed(Out().rdbuf(), std::to_string(n) + " ");
            std::streambuf *const before = Out().rdbuf(&prefixed);
            status = command(one);
            // Flushed while the prefixing buffer is still in place, then swapped back before that
            // buffer goes out of scope.
            Out().flush();
            Out().rdbuf(before);
        }
        worst = std::max(worst, status);
    }
    SetMessagePrefix({});
    if (options.json && !options.streams)
        print(results);
    return worst;
}

int RunOnPorts(const Common &common, const std::vector<std::string> &ports, const exchange::AxisSet &set,
               const AxisRunOptions &options, const AxisCommand &command)
{
    struct PortRun {
        std::ostringstream out;
        int status = Success;
    };
    // Sized before any thread starts and never resized, so each thread can write to its own
    // element without a lock.
    std::vector<PortRun> runs(ports.size());
    {
        // The jthreads join when this block closes; the results outside it are read after that.
        std::vector<std::jthread> threads;
        threads.reserve(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i)
            threads.emplace_back([&, i] {
                LineOutput output(runs[i].out, ports[i]);
                Common own = common;
                own.port = ports[i];
                runs[i].status = RunOnAxes(own, set, options, command);
            });
    }  // every line has ended here

    int worst = Success;
    json results = json::array();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        worst = std::max(worst, runs[i].status);
        std::istringstream lines(runs[i].out.str());
        if (options.json) {
            // What the line printed alone: one document, or several as an array.
            json documents = json::array();
            for (std::string text; std::getline(lines, text);) {
                // With exceptions off, a line that is not JSON comes back as discarded and is kept
                // as a plain string.
                json document = json::parse(text, nullptr, false);
                documents.push_back(document.is_discarded() ? json(text) : std::move(document));
            }
            json result = {{"port", ports[i]}, {"status", runs[i].status}};
            // One document stands alone, several go in as an array, and a port that printed
            // nothing has no "result" key.
            if (documents.size() == 1)
                result["result"] = documents.front();
            else if (!documents.empty())
                result["result"] = std::move(documents);
            results.push_back(std::move(result));
        } else {
            for (std::string text; std::getline(lines, text);)
                std::cout << ports[i] << ' ' << text << '\n';
        }
    }
    if (options.json)
        print(results);
    else
        FlushOutput();
    return worst;
}

}  // namespace ctl
