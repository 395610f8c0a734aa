#include "tools/veltractl/Session.h"

#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/LinkWindows.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Transport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>

#include <strings.h>
#include <unistd.h>

namespace ctl {

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int)
{
    stopRequested.store(true);
}

bool progressShown = false;

bool progressWanted(const Common &common)
{
    return !common.quiet && ::isatty(STDERR_FILENO);
}

// "COM3" (any case) gives 3; anything else 0.
int comNumber(const std::string &spec)
{
    if (spec.size() != 4 || ::strncasecmp(spec.c_str(), "COM", 3) != 0)
        return 0;
    const int n = spec[3] - '0';
    return n >= 1 && n <= PortCount ? n : 0;
}

// Bytes as the simulator's log shows them: printable ASCII as it is, CR and LF as \r
// and \n, every other byte as \xHH.
std::string escaped(std::string_view bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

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
    std::fprintf(stderr, "veltractl: %s\n", text.c_str());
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested()
{
    return stopRequested.load();
}

// What the command path asks of the windows, answered without a person: a link
// question is answered No (the port stays open and the session reports the failure),
// warnings and report lines become messages, and the axis selector is a number that
// selects its axis when it changes, as the editor's selector does.
class Session::Windows final : public LinkWindows
{
public:
    explicit Windows(const Common &common) : m_common(common) {}

    void setStatusPanel(int, int, const std::string &) override {}
    bool askError(const std::string &text) override
    {
        // ReportLinkError asks first whether to close the port, naming the failure.
        if (const auto end = text.find('\n'); end != std::string::npos && m_linkError.empty())
            m_linkError = text.substr(0, end);
        return false;
    }
    void warn(const std::string &text) override { Error(text); }
    void addReportLine(const std::string &text) override { Note(m_common, text); }
    void setAxisCaption(const std::string &) override {}
    int axisSelectorItem() const override { return m_selectorItem; }
    void setAxisSelectorItem(int index) override
    {
        if (index == m_selectorItem)
            return;
        m_selectorItem = index;
        if (index >= 0)
            SelectAxis(static_cast<uint8_t>(index + 1));
    }
    void stopPolls() override {}
    void showStartScreen() override {}

    const std::string &linkError() const { return m_linkError; }

private:
    const Common &m_common;
    int m_selectorItem = -1;
    std::string m_linkError;
};

// --verbose: the bytes both ways on standard error, one line per run of bytes in one
// direction, stamped with the seconds since the session began when the run started.
// A subcommand may listen to the bytes too (the search takes the probes' answers).
class Session::Tap
{
public:
    explicit Tap(bool print) : m_print(print), m_start(std::chrono::steady_clock::now())
    {
        SetLineTap([this](LineDirection direction, std::string_view bytes) { take(direction, bytes); });
    }
    ~Tap()
    {
        SetLineTap(nullptr);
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
        if (!m_print)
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
        std::fprintf(stderr, "%11.6f %c %s\n", m_at, m_direction == LineDirection::Sent ? '>' : '<',
                     escaped(m_run).c_str());
        m_run.clear();
    }

    bool m_print;
    std::chrono::steady_clock::time_point m_start;
    LineDirection m_direction = LineDirection::Sent;
    double m_at = 0;
    std::string m_run;
};

Session::Session(const Common &common) : m_common(common), m_windows(std::make_unique<Windows>(m_common))
{
    InstallLinkWindows(m_windows.get());
    m_tap = std::make_unique<Tap>(m_common.verbose);
}

Session::~Session()
{
    RS_close();
    m_tap.reset();
    InstallLinkWindows(nullptr);
}

int Session::resolve()
{
    LoadPortNames();
    const std::string &spec = m_common.port;
    if (const int n = comNumber(spec)) {
        m_portNumber = n;
        m_portName = "COM" + std::to_string(n) + " (" + PortNames[n] + ")";
    } else if (spec.find("://") != std::string::npos) {
        const auto address = transport::ParseNetAddress(spec);
        if (!address || address->host.empty()) {
            Error("--port " + spec + ": not a tcp://HOST:PORT, rfc2217://HOST:PORT or tls://HOST:PORT address");
            return Usage;
        }
    } else if (spec.empty() || spec.front() != '/') {
        Error("--port " + spec + ": give COM1 to COM" + std::to_string(PortCount) +
              ", a device path (/dev/ttyUSB0) or a tcp://, rfc2217:// or tls:// URL");
        return Usage;
    }
    if (!m_portNumber) {
        // A device or URL given directly takes the place of COM1 for this run.
        m_portNumber = 1;
        PortNames[1] = spec;
        m_portName = spec;
    }
    if (m_common.axis < 0 || m_common.axis > MaxAxis) {
        Error("--axis " + std::to_string(m_common.axis) + ": an axis is 1 to " + std::to_string(MaxAxis));
        return Usage;
    }
    return Success;
}

int Session::open()
{
    ComPort = static_cast<uint8_t>(m_portNumber);
    const uint8_t r = RS_init(ComPort);
    if (r != rs::Ok)
        return lineFailure(OpenFailureCause(r, RS_lastOpenError()));
    if (RS_setBuffer() != rs::Ok)
        return lineFailure("the port's buffers cannot be set up");
    return Success;
}

void Session::address()
{
    if (m_common.axis) {
        const auto n = static_cast<uint8_t>(m_common.axis);
        NetworkMode = 1;
        AxisConnected[n] = 1;
        // Through the selector, as START's end of search does: one selection on the line.
        CheckAxis(n);
        return;
    }
    // The line as it is addressed, as START's "No search" leaves it: no axis active, so
    // that nothing (not even the answer to a link error) sends a selection. Entry 0 of
    // AxisConnected stands for that unnamed controller, so the monitor's poll reads it.
    NetworkMode = 0;
    ActiveAxis = 0;
    AxisConnected[0] = 1;
}

void Session::listen(LineTap listener)
{
    m_tap->listener = std::move(listener);
}

bool Session::linkFailed() const
{
    return !m_windows->linkError().empty();
}

int Session::lineFailure(const std::string &cause) const
{
    Error(m_portName + ": " + (cause.empty() ? m_windows->linkError() : cause));
    return LineFailed;
}

}  // namespace ctl
