#include "tools/veltractl/Session.h"

#include "exchange/LineText.h"
#include "exchange/PortWait.h"
#include "exchange/Session.h"
#include "link/LinkWindows.h"
#include "link/UnattendedWindows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include <unistd.h>

namespace ctl {

namespace {

// The first stop signal taken, 0 before any.
std::atomic<int> stopSignal{0};

extern "C" void onStopSignal(int signal)
{
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
}

// What belongs to the run on one line. Several lines run at once on threads of their
// own (RunOnPorts), so each thread has its own.
thread_local bool progressShown = false;
thread_local Failure lastFailure;
thread_local std::string messagePrefix;     // "axis 3: " while one axis of a set runs
thread_local std::string linePrefix;        // "COM2: " while several lines run at once
thread_local std::ostream *kept = nullptr;  // this line's output while several lines run
thread_local Session *heldLine = nullptr;   // the line a set of axes shares, while one is held

bool progressWanted(const Common &common)
{
    return !common.quiet && !kept && ::isatty(STDERR_FILENO);
}

}  // namespace

std::ostream &Out()
{
    return kept ? *kept : std::cout;
}

LineOutput::LineOutput(std::ostream &to, const std::string &label)
{
    kept = &to;
    linePrefix = label + ": ";
}

LineOutput::~LineOutput()
{
    kept = nullptr;
    linePrefix.clear();
}

void Note(const Common &common, const std::string &text)
{
    if (!common.quiet)
        Error(text);
}

void Error(const std::string &text)
{
    if (progressShown) {
        std::fputs("\r\033[K", stderr);
        progressShown = false;
    }
    std::fprintf(stderr, "veltractl: %s%s%s\n", linePrefix.c_str(), messagePrefix.c_str(), text.c_str());
    if (lastFailure.cause.empty())
        lastFailure.cause = text;
}

const Failure &LastFailure()
{
    return lastFailure;
}

void ForgetFailure()
{
    lastFailure = {};
}

void SetMessagePrefix(const std::string &prefix)
{
    messagePrefix = prefix;
}

int Report(const exchange::Outcome &outcome)
{
    if (!outcome.words.empty())
        Error(outcome.words);
    return exchange::ExitStatusOf(outcome.code);
}

void Progress(const Common &common, const std::string &text)
{
    if (!progressWanted(common))
        return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    progressShown = true;
}

void EndProgress(const Common &common)
{
    if (progressShown && progressWanted(common))
        std::fputs("\r\033[K", stderr);
    progressShown = false;
}

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep between polls ends at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader of standard output that went away (veltractl ... | head -1) shows as a
    // failed write (EPIPE), which ends the run as a stop does, the port given back.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested()
{
    return stopSignal.load() != 0;
}

int StopSignal()
{
    return stopSignal.load();
}

void RequestStop(int signal)
{
    onStopSignal(signal);
}

bool FlushOutput()
{
    if (kept)
        return true;  // kept in memory: written, and flushed, when every line has ended
    std::fflush(stdout);
    std::cout.flush();
    if (std::cout && !std::ferror(stdout))
        return true;
    RequestStop(SIGPIPE);
    return false;
}

// --verbose: the bytes both ways on standard error, one line per run of bytes in one
// direction, stamped with the seconds since the session began when the run started.
// A subcommand may listen to the bytes too (the search takes the probes' answers).
class Session::Tap
{
public:
    Tap(Line &line, bool print) : m_line(line), m_print(print), m_start(std::chrono::steady_clock::now())
    {
        m_line.setTap([this](LineDirection direction, std::string_view bytes) { take(direction, bytes); });
    }
    ~Tap()
    {
        m_line.setTap(nullptr);
        flush();
    }
    Tap(const Tap &) = delete;
    Tap &operator=(const Tap &) = delete;

    LineTap listener;

private:
    void take(LineDirection direction, std::string_view bytes)
    {
        if (listener)
            listener(direction, bytes);
        // The trace shows the runs the exchanges moved; input thrown away unread before an
        // exchange is left out, so that it never splits a command from its reply.
        if (!m_print || direction == LineDirection::Discarded)
            return;
        if (!m_run.empty() && direction != m_direction)
            flush();
        if (m_run.empty()) {
            m_direction = direction;
            m_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        }
        m_run += bytes;
    }
    void flush()
    {
        if (m_run.empty())
            return;
        std::fprintf(stderr, "%s%11.6f %c %s\n", linePrefix.c_str(), m_at,
                     m_direction == LineDirection::Sent ? '>' : '<', exchange::Shown(m_run).c_str());
        m_run.clear();
    }

    Line &m_line;
    bool m_print;
    std::chrono::steady_clock::time_point m_start;
    LineDirection m_direction = LineDirection::Sent;
    double m_at = 0;
    std::string m_run;
};

Session::Session(const Common &common) : m_common(common)
{
    if (heldLine) {
        m_line = heldLine;
        m_line->m_windows->forgetLinkError();
        return;
    }
    m_link = std::make_unique<Line>();
    m_windows = std::make_unique<UnattendedWindows>(*m_link);
    m_windows->onWarn = [](const std::string &text) { Error(text); };
    m_windows->onReport = [this](const std::string &text) { Note(m_common, text); };
    m_link->installWindows(m_windows.get());
    m_tap = std::make_unique<Tap>(*m_link, m_common.verbose);
    m_link->setReplyTimeout(m_common.timeoutMs);
}

Session::~Session()
{
    if (m_line != this)
        return;
    if (heldLine == this)
        heldLine = nullptr;
    m_link->close();
    m_tap.reset();
    m_link->installWindows(nullptr);
}

void Session::hold()
{
    heldLine = this;
}

int Session::resolve()
{
    if (m_common.axis < 0 || m_common.axis > MaxAxis) {
        Error("--axis " + std::to_string(m_common.axis) + ": an axis is 1 to " + std::to_string(MaxAxis));
        lastFailure.status = Usage;
        return Usage;
    }
    if (m_line != this) {
        m_portName = m_line->m_portName;
        return Success;
    }
    const exchange::PortChoice port = exchange::ResolvePort(m_common.port);
    if (!port.error.empty()) {
        Error("--port " + port.error);
        lastFailure.status = Usage;
        return Usage;
    }
    m_port = port;
    m_portName = port.name;
    return Success;
}

int Session::open()
{
    if (m_line != this)
        return Success;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::max(m_common.waitPortSeconds, 0.0)));
    const exchange::PortOpen opened = exchange::OpenPortWaiting(*m_link, m_port, wait, [] { return StopRequested(); });
    return opened.ok() ? Success : lineFailure(opened.cause);
}

void Session::address()
{
    address(static_cast<uint8_t>(m_common.axis));
}

void Session::address(uint8_t n)
{
    // With --axis N a network line with axis N selected, as START's end of search leaves
    // it; without, the line as it is addressed.
    if (n)
        m_line->m_windows->address(n);
    else
        exchange::AddressLineAsItIs(line());
}

void Session::listen(LineTap listener)
{
    m_line->m_tap->listener = std::move(listener);
}

bool Session::linkFailed() const
{
    return !m_line->m_windows->linkError().empty();
}

int Session::confirm()
{
    return report(exchange::AxisCheckOutcome(exchange::ConfirmAxis(line()), who()));
}

std::string Session::who() const
{
    return m_common.axis ? "axis " + std::to_string(m_common.axis) : std::string("the controller");
}

int Session::report(const exchange::Outcome &outcome) const
{
    if (outcome.code == exchange::OutcomeCode::LineFailed)
        return lineFailure(outcome.words);
    return Report(outcome);
}

int Session::lineFailure(const std::string &cause) const
{
    const std::string why = cause.empty() ? m_line->m_windows->linkError() : cause;
    // Among several lines the messages already start with the port as given.
    Error(linePrefix == m_portName + ": " ? why : m_portName + ": " + why);
    lastFailure = {LineFailed, m_portName, why};
    return LineFailed;
}

}  // namespace ctl
