// What every subcommand of veltractl shares: the exit statuses, the messages on standard
// error, the stop signals, and the line itself (the port named on the command line,
// opened exclusively as the program opens it, with the controller addressed).
#pragma once

#include "exchange/Outcome.h"
#include "exchange/Session.h"
#include "link/Line.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class UnattendedWindows;

namespace ctl {

// The exit statuses, the same for every subcommand, from the outcome codes shared with
// the Python module (exchange/Outcome.h).
enum Exit : int {
    Success = exchange::ExitStatusOf(exchange::OutcomeCode::Ok),
    Negative = exchange::ExitStatusOf(exchange::OutcomeCode::Negative),      // the controller answered, but no
    Usage = exchange::ExitStatusOf(exchange::OutcomeCode::Usage),            // options, arguments, a bad file
    LineFailed = exchange::ExitStatusOf(exchange::OutcomeCode::LineFailed),  // port, line or axis failed
};

// The exit status of an outcome; its words, when any, on standard error first.
int Report(const exchange::Outcome &outcome);

// The options common to every subcommand.
struct Common {
    std::string port = "COM1";  // COMn, a device path or a tcp://, rfc2217://, tls:// URL
    int axis = 0;               // the controller to select on a network line; 0 none
    bool quiet = false;
    bool verbose = false;
    int timeoutMs = 0;           // --timeout: what a reply may take before it counts as lost; 0 the default
    double waitPortSeconds = 0;  // --wait-port: how long to try again while another program holds the port
};

// The standard output of this thread's run: std::cout, or the text kept for one line
// while several lines run at once (RunOnPorts).
std::ostream &Out();

// While it lives, the run on this thread is one of several lines running at once: its
// standard output goes to `kept` (printed when every line has ended), its messages and
// its --verbose trace on standard error start with "LABEL: ", and it shows no progress
// (the lines share one terminal).
class LineOutput
{
public:
    LineOutput(std::ostream &kept, const std::string &label);
    ~LineOutput();
    LineOutput(const LineOutput &) = delete;
    LineOutput &operator=(const LineOutput &) = delete;
};

// Messages on standard error, as "veltractl: text". `Note` is left out under --quiet;
// `Error` is always written.
void Note(const Common &common, const std::string &text);
void Error(const std::string &text);

// What a failure was about, for a JSON error object: the status, the port (empty when
// none was named yet) and the cause in words. Set by every Error; `ForgetFailure`
// clears it before the next axis of a set. Each thread (each line) has its own.
struct Failure {
    int status = 0;
    std::string port, cause;
};
const Failure &LastFailure();
void ForgetFailure();
// Put before every message ("axis 3: ") while one axis of a set runs; empty otherwise.
void SetMessagePrefix(const std::string &prefix);

// Progress for a person watching (a push's "writing 12 of 32"): on standard error, only
// when it is a terminal and not --quiet; each call replaces the last. `EndProgress`
// clears it before a result is written.
void Progress(const Common &common, const std::string &text);
void EndProgress(const Common &common);

// SIGINT, SIGTERM and SIGHUP only set a flag from here on: the exchanges look at it
// between their steps and end cleanly, closing the port. SIGPIPE is ignored: a failed
// write to standard output (FlushOutput) stops the run in the same way.
void CatchStopSignals();
bool StopRequested();
// The signal that stopped the run (SIGPIPE for a closed standard output), 0 when none.
int StopSignal();
void RequestStop(int signal);
// Flushes standard output; false (and the run stopped) when its reader went away.
bool FlushOutput();

// The line for one subcommand: the port resolved, opened and (for all but the search)
// the controller addressed. The port is closed when the session ends.
//
// A set of axes is served on one line held for all of them (`hold`): the sessions made
// while it is held share its port, its tap and its answers to the command path, and
// leave the port open when they end, so that no other program can come in between.
class Session
{
public:
    explicit Session(const Common &common);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Resolves --port and checks --axis; a message and Usage when they are wrong.
    int resolve();
    // Opens the port: Success, or LineFailed with the reason on standard error.
    int open();
    // Asks the addressed controller whether it answers (ConfirmAxis), switching its echo
    // off when it is on: Success, or LineFailed with "PORT: axis 2 did not answer".
    int confirm();
    // "axis 2" with --axis, else "the controller": for messages.
    std::string who() const;
    // Writes "veltractl: PORT: words" for a line failure, "veltractl: words" for any
    // other outcome that is not Ok, and gives the outcome's exit status.
    int report(const exchange::Outcome &outcome) const;
    // With --axis N: a network line, axis N counted as connected and selected with its
    // selection bytes. Without: the line as it is addressed (by an earlier scan or
    // --axis), no selection sent and no axis active.
    void address();
    // Makes axis n the addressed one as address() does for --axis N; 0: the line as it is.
    void address(uint8_t n);

    // Also tells `listener` of every byte moved on the line (beside --verbose).
    void listen(LineTap listener);

    // "COM1 (/dev/ttyUSB0)" or the device path or URL given: for messages.
    const std::string &portName() const { return m_portName; }
    // The driver reported a link error (a failed send or read) during the session.
    bool linkFailed() const;
    // Writes "veltractl: PORT: cause" and gives LineFailed. With an empty cause, the
    // driver's text for the link error reported last.
    int lineFailure(const std::string &cause = {}) const;

    const Common &common() const { return m_common; }

    // The line this session works on (its own, or the holder's).
    Line &line() const { return *m_line->m_link; }

    // Makes this session's open line the one that the sessions made after it share,
    // until it ends.
    void hold();

private:
    class Tap;

    Session *m_line = this;  // the session that owns the port: this one or the holder
    Common m_common;
    exchange::PortChoice m_port;
    std::string m_portName;
    std::unique_ptr<Line> m_link;
    std::unique_ptr<UnattendedWindows> m_windows;
    std::unique_ptr<Tap> m_tap;
};

}  // namespace ctl
