// The `veltra` Python module: the controllers from Python, on the same exchanges as the
// operator program's windows and veltractl (exchange/Session.h holds what veltractl and
// this module share). A veltra.Line owns one port and its own line (any number may be
// open at once, each used by one thread at a time); its axes select themselves before
// each exchange on a network line. Every wait on the line runs with the GIL released,
// and nothing here ever waits for a person.
#include "core/MacroCompare.h"
#include "core/MacroFile.h"
#include "core/MacroFileIo.h"
#include "exchange/AxisSet.h"
#include "exchange/LineText.h"
#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "exchange/MonitorPoll.h"
#include "exchange/Motion.h"
#include "exchange/Outcome.h"
#include "exchange/PortWait.h"
#include "exchange/Session.h"
#include "link/CommandTables.h"
#include "link/Line.h"
#include "link/LinkErrorText.h"
#include "link/LinkWindows.h"
#include "link/ResultCodes.h"
#include "link/Translator.h"
#include "link/UnattendedWindows.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// --- errors ----------------------------------------------------------------------------

// Failures as C++ exceptions, so that they may be thrown while the GIL is released; the
// translator registered below raises the module's exceptions from them.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Becomes veltra.LineError with `code` and `port` attributes. The port kept here is the text given
// to open(), while the message starts with the resolved name, so a script can compare `port` with
// what it passed in.
struct LineFailure : Failure {
    LineFailure(const std::string &text, uint8_t failedCode, std::string failedPort)
        : Failure(text), code(failedCode), port(std::move(failedPort))
    {}
    uint8_t code;
    std::string port;
};
struct Refusal : Failure {
    using Failure::Failure;
};
// Ends the wait, not the motion: waitForMove throws it when its time is up and sends the axis no
// stop.
struct StillMoving : Failure {
    using Failure::Failure;
};
// An outcome that is not Ok, raised as its code says (exchange/Outcome.h).
struct OutcomeFailure : Failure {
    OutcomeFailure(const std::string &text, exchange::OutcomeCode failedCode, uint8_t driverCode = 0,
                   std::string failedPort = {})
        : Failure(text), code(failedCode), driver(driverCode), port(std::move(failedPort))
    {}
    // Picks the Python exception through exchange::ErrorKindOf in translateFailure; `driver` and
    // `port` reach Python when that kind is LineError, `sent` and `notSent` when it is Stopped.
    exchange::OutcomeCode code;
    uint8_t driver;
    std::string port;
    // Filled by push after an interrupted copy; an outcome raised by raiseFor leaves both empty.
    std::vector<int> sent, notSent;  // a stopped copy's slots
};
// Carries the comparisons as plain C++ data. The Python dict of differences is built from them in
// translateFailure, where the GIL is held.
struct VerifyFailure : Failure {
    VerifyFailure(const std::string &text, std::vector<macro::SlotComparison> failed)
        : Failure(text), slots(std::move(failed))
    {}
    std::vector<macro::SlotComparison> slots;
};

// The module's Python types, made once at import and kept for the life of the process.
struct Types {
    // Bare pointers, each owning one reference that is not given back, so the translator can use
    // them for as long as the module is loaded.
    PyObject *error, *lineError, *refused, *verificationFailed, *stopped, *stillMoving, *axesFailed;
    PyObject *position, *slotDifference;
};
Types types{};

// Returns a new reference, which the caller keeps in `types`. `base` may be one class or a tuple
// of classes. `attributes` become class attributes and serve as defaults: LineError.code reads 0
// until raise() sets a value on an instance.
PyObject *newException(const char *name, const char *doc, PyObject *base, py::dict attributes)
{
    PyObject *type = PyErr_NewExceptionWithDoc(name, doc, base, attributes.ptr());
    // Python has already set its own error when the type could not be made; error_already_set
    // takes that one over and fails the import with it.
    if (!type)
        throw py::error_already_set();
    return type;
}

// slot -> SlotDifference(state, file, controller) for each slot of `slots`.
py::dict differences(const std::vector<macro::SlotComparison> &slots)
{
    py::dict out;
    // A borrowed handle on the namedtuple type: calling it makes one SlotDifference. This touches
    // Python objects, so the GIL must be held here.
    const py::handle make(types.slotDifference);
    for (const macro::SlotComparison &c : slots)
        out[py::int_(c.slot)] = make(exchange::SlotStateName(c.state), c.file, c.controller);
    return out;
}

// Leaves an error set in Python with extra attributes on it. The instance is made first, because
// PyErr_SetString would give no object to put them on; values set here hide the class defaults of
// the same name. A caller that is not the translator must still throw error_already_set
// afterwards, as each() does.
void raise(PyObject *type, const char *text, const std::vector<std::pair<const char *, py::object>> &attributes)
{
    py::object error = py::handle(type)(text);
    for (const auto &[name, value] : attributes)
        error.attr(name) = value;
    // PyErr_SetObject takes a reference of its own, so `error` may go out of scope here.
    PyErr_SetObject(type, error.ptr());
}

// pybind11 calls this with the GIL held for a C++ exception that leaves a bound function. The
// derived types are caught before Failure, since a Failure handler placed first would take them
// all and their attributes would be lost. An exception of another type, such as py::value_error,
// passes out of this function and on to the next translator.
void translateFailure(std::exception_ptr thrown)
{
    try {
        if (thrown)
            std::rethrow_exception(thrown);
    } catch (const OutcomeFailure &e) {
        // The kind is decided by the outcome code alone, so a new OutcomeCode gets its Python
        // exception from ErrorKindOf and needs no change here unless it brings a new kind.
        switch (exchange::ErrorKindOf(e.code)) {
        case exchange::ErrorKind::LineError:
            raise(types.lineError, e.what(), {{"code", py::int_(e.driver)}, {"port", py::str(e.port)}});
            return;
        case exchange::ErrorKind::Refused: PyErr_SetString(types.refused, e.what()); return;
        case exchange::ErrorKind::Usage: PyErr_SetString(PyExc_ValueError, e.what()); return;
        case exchange::ErrorKind::Stopped:
            raise(types.stopped, e.what(), {{"sent", py::cast(e.sent)}, {"not_sent", py::cast(e.notSent)}});
            return;
        case exchange::ErrorKind::VerificationFailed:
            // An OutcomeFailure holds no comparisons, so `slots` is an empty dict on this path;
            // push throws VerifyFailure when it has slots to name.
            raise(types.verificationFailed, e.what(), {{"slots", py::dict()}});
            return;
        // A kind of None shares the plain veltra.Error, so that an exception which was thrown
        // still surfaces as an error.
        case exchange::ErrorKind::None:
        case exchange::ErrorKind::Error: PyErr_SetString(types.error, e.what()); return;
        }
    } catch (const VerifyFailure &e) {
        raise(types.verificationFailed, e.what(), {{"slots", differences(e.slots)}});
    } catch (const LineFailure &e) {
        raise(types.lineError, e.what(), {{"code", py::int_(e.code)}, {"port", py::str(e.port)}});
    } catch (const Refusal &e) {
        PyErr_SetString(types.refused, e.what());
    } catch (const StillMoving &e) {
        PyErr_SetString(types.stillMoving, e.what());
    } catch (const Failure &e) {
        // The last resort for a bare Failure, such as a busy or closed line or a set without
        // macros.
        PyErr_SetString(types.error, e.what());
    }
}

// Notes (a macro number over 31 in a file or a listing) become Python warnings.
void warnAll(const std::vector<std::string> &notes)
{
    // When the script's warning filter turns warnings into errors, PyErr_WarnEx returns nonzero
    // with that error set; it is thrown on and the remaining notes are not issued. The GIL is
    // needed, so notes from an exchange are collected first and passed here after onLine has
    // returned.
    for (const std::string &note : notes)
        if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 2) != 0)
            throw py::error_already_set();
}

// --- macro tables ----------------------------------------------------------------------

using Macros = std::map<int, std::string>;

// slot -> text; a text that is not UTF-8 (a Latin-1 file, bytes from a garbled line)
// raises veltra.Error naming the slot and its bytes, never a decoding error.
py::dict toDict(const macro::Table &table, const std::string &where)
{
    py::dict out;
    for (int n = 0; n < macro::SlotCount; ++n) {
        const std::string &text = table[n];
        // Empty slots are left out, so a table with macros 0 and 5 becomes a dict of two keys and
        // an empty table becomes {}.
        if (text.empty())
            continue;
        // Returns a new reference, or null with a UnicodeDecodeError set.
        PyObject *decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
        if (!decoded) {
            // The decoding error must be gone before a C++ exception takes its place, or it would
            // still be pending while the translator sets the module's own.
            PyErr_Clear();
            throw Failure(where + ": macro " + std::to_string(n) + " is not UTF-8 text: " + exchange::Shown(text));
        }
        // Takes over the reference that the decoder returned instead of adding a second one, which
        // would leak the string.
        out[py::int_(n)] = py::reinterpret_steal<py::str>(decoded);
    }
    return out;
}

// The way back from toDict. Number and length are checked for each entry before it is stored, and
// the first bad one raises ValueError, so a caller gets a complete table or none.
macro::Table toTable(const Macros &macros)
{
    macro::Table table;
    for (const auto &[slot, text] : macros) {
        // Checked before the number is used as an index into the table.
        if (slot < 0 || slot > macro::HighestMacro)
            throw py::value_error("macro " + std::to_string(slot) + ": a macro is numbered 0 to " +
                                  std::to_string(macro::HighestMacro));
        if (text.size() > macro::TextMax)
            throw py::value_error("macro " + std::to_string(slot) + ": longer than " + std::to_string(macro::TextMax) +
                                  " characters");
        table.set(slot, text);
    }
    return table;
}

// A set as it goes on the line; a macro that cannot go refuses the whole set.
macro::Table forLine(const macro::Table &set, const std::string &where)
{
    // The whole set is converted before the caller opens an exchange, so one macro that cannot go
    // on the line keeps the others from being sent too. `where` is a ready prefix, a path followed
    // by a colon, or empty when the set came from a dict.
    exchange::LineTable line = exchange::ForLine(set);
    if (!line.ok())
        throw OutcomeFailure(where + line.refusal + "; nothing was sent", exchange::OutcomeCode::BadFile);
    return line.table;
}

std::string fspath(const py::handle &path)
{
    // os.fspath accepts a str or a pathlib path and raises TypeError for something that is not a
    // path, such as a number.
    return py::str(py::module_::import("os").attr("fspath")(path));
}

// A macro file's table; its notes as warnings, or with `strict` a refusal naming them.
macro::Table loadFile(const std::string &path, bool strict = false)
{
    exchange::MacroFileLoad load = exchange::LoadMacroFile(path);
    // Without a table there is nothing to return, and `error` says why; notes come with a table
    // that was read.
    if (!load.table)
        throw OutcomeFailure(load.error, exchange::OutcomeCode::BadFile);
    // In strict mode one refusal lists all notes, each on its own line under the path, so the
    // caller sees every complaint at once instead of the first.
    if (strict && !load.notes.empty()) {
        std::string text = path + ": refused (strict):";
        for (const std::string &note : load.notes)
            text += "\n" + note;
        throw OutcomeFailure(text, exchange::OutcomeCode::BadFile);
    }
    // Issued before the table is returned: with warnings turned into errors the load fails here
    // and the caller gets no table.
    warnAll(load.notes);
    return *load.table;
}

// --- the line --------------------------------------------------------------------------

class PortLine
{
public:
    // Checks the arguments, resolves the port and opens it, in that order, so a bad value raises
    // ValueError before a port is touched. The object exists only with its port open; closing
    // later is the one change of that state.
    PortLine(std::string spec, std::optional<double> timeout, double waitPort, bool waitTurn)
        : m_waitBusy(waitTurn), m_spec(std::move(spec))
    {
        // Written as a negated range so that NaN is refused too: every comparison with NaN is
        // false, and a test for "below 0.05 or above 60" would let it through.
        if (timeout && !(*timeout >= 0.05 && *timeout <= 60))
            throw py::value_error("timeout: None or 0.05 to 60 seconds");
        // The negated form again refuses NaN. The upper limit bounds the conversion below: 3600
        // seconds become 3600000 milliseconds, which fit a long.
        if (!(waitPort >= 0 && waitPort <= 3600))
            throw py::value_error("wait_port: 0 to 3600 seconds");
        const exchange::PortChoice port = exchange::ResolvePort(m_spec);
        if (!port.error.empty())
            throw py::value_error(port.error);
        // Two names are kept: the resolved one goes into messages, the given one is what `port`
        // shows.
        m_name = port.name;
        exchange::PortOpen opened;
        bool interrupted = false;
        {
            // The wait for a busy port may last up to an hour, and other Python threads must run
            // meanwhile. The block ends before anything is thrown, so the GIL is held again when
            // Python errors are fetched.
            py::gil_scoped_release unlocked;
            // Ctrl-C ends the wait for a busy port; its exception is raised below.
            opened = exchange::OpenPortWaiting(
                m_link, port, std::chrono::milliseconds(static_cast<long>(waitPort * 1000.0)), [&interrupted] {
                    const py::gil_scoped_acquire locked;
                    // Once a signal handler has raised, the flag short-circuits the test: handlers
                    // are not run again on top of the exception that is already pending in this
                    // thread.
                    interrupted = interrupted || PyErr_CheckSignals() != 0;
                    return interrupted;
                });
        }
        if (interrupted && !opened.ok()) {
            m_link.close();
            // Picks up the exception that the signal handler left pending, usually
            // KeyboardInterrupt, rather than reporting the port as busy.
            throw py::error_already_set();
        }
        if (!opened.ok()) {
            // A constructor that throws gets no ~PortLine, so the link is closed here and not left
            // to shut().
            m_link.close();
            throw LineFailure(m_name + ": " + opened.cause, opened.code, m_spec);
        }
        m_open = true;
        m_link.installWindows(&m_windows);
        // Seconds become whole milliseconds, with half added to round to the nearest: 0.0506 gives
        // 50.6, then 51.1, then 51. None is passed on as 0, for the default reply time.
        m_link.setReplyTimeout(timeout ? static_cast<int>(*timeout * 1000.0 + 0.5) : 0);
    }
    // Every Axis and AxisMacros holds a shared_ptr to its line, so a line that was not closed
    // keeps its port until the last of them is gone too, not merely the Line object. After close()
    // there is nothing left to do here.
    ~PortLine()
    {
        if (m_open)
            shut();
    }
    // m_windows is bound to this object's m_link, and m_link points back at m_windows; a copy
    // would be wired to the original.
    PortLine(const PortLine &) = delete;
    PortLine &operator=(const PortLine &) = delete;

    // Held for each call, without the GIL: a second thread's call on the same line raises
    // instead of interleaving bytes (or waits its turn, when the line was opened so).
    class Use
    {
    public:
        // Makes the claim in the mode chosen at open(): refuse at once, or wait. It must be made
        // with the GIL released, as onLine does: a waiting thread that kept the GIL would block
        // the running call when it asks for the GIL to check for signals, and neither could go on.
        explicit Use(PortLine &line)
            : m_claim(line.m_link, line.m_waitBusy ? LineClaim::Mode::Wait : LineClaim::Mode::Refuse)
        {
            // Plain C++ exceptions are thrown here because no Python object may be touched without
            // the GIL.
            if (!m_claim.owned())
                throw Failure("the line is busy with a call from another thread; one call at a time");
            // Tested after the claim is held: while this thread waited its turn, another may have
            // closed the line.
            if (!line.m_open)
                throw Failure("the line is closed");
        }

    private:
        // Gives the line back when the Use leaves scope, also when the exchange throws.
        LineClaim m_claim;
    };

    void close()
    {
        // Refuses even on a line opened with wait_turn. close() runs with the GIL held, and the
        // running call needs the GIL to ask about signals, so waiting for it here could block both
        // threads.
        const LineClaim claim(m_link, LineClaim::Mode::Refuse);
        if (!claim.owned())
            throw Failure("the line is busy with a call from another thread; it cannot be closed now");
        // m_open makes a second close(), or the destructor after a close(), do nothing.
        if (m_open)
            shut();
    }

    bool closed() const { return !m_open; }
    const std::string &spec() const { return m_spec; }
    const std::string &name() const { return m_name; }
    bool network() const { return m_network; }

    // START's search (the Use is held and the GIL released by the caller).
    std::vector<uint8_t> scan(int network, uint8_t single, Preset preset, const std::function<bool()> &stop)
    {
        // With `network` 0 the axis `single` is searched alone; 4 or 16 searches from that axis
        // down to 1.
        const exchange::ScanOutcome outcome = exchange::ScanAsStart(m_link, network, single, preset, {}, stop);
        // A stopped search leaves m_network as the last completed one set it.
        if (outcome.stopped)
            return {};  // the caller raises the signal's exception
        if (outcome.sendError)
            throw lineFailure("the probe of axis " + std::to_string(outcome.failedAxis) + " could not be sent (" +
                                  LinkErrorText(outcome.sendError) + ")",
                              outcome.sendError);
        // Taken from the link after the search, since this flag decides in address() whether later
        // exchanges select their axis first.
        m_network = m_link.networkMode != 0;
        std::vector<uint8_t> found = outcome.found;
        // The search goes from the highest axis down, while callers are promised the lowest first.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Makes the line address axis n before one of its exchanges: on a network line its
    // selection goes out unless the line addresses it already; a single-axis line is
    // addressed as it is.
    void address(uint8_t n)
    {
        // Drops an error left by an earlier exchange; without this, raiseFor could report that old
        // code for a new failure. This is why each exchange begins with address().
        m_windows.forgetLinkError();
        if (m_network)
            m_windows.address(n);
        else if (!m_link.activeAxis)
            exchange::AddressLineAsItIs(m_link);
    }

    std::string command(uint8_t n, const std::string &text)
    {
        address(n);
        exchange::CommandResult result = exchange::RunCommand(m_link, text);
        // Raised before the reply is returned, so a caller never mistakes a partial reply for a
        // result.
        raiseFor(result.outcome);
        return result.reply;
    }

    std::string straight(uint8_t n, const std::string &text)
    {
        address(n);
        const exchange::StraightResult reply = exchange::RunStraight(m_link, text);
        raiseFor(reply.outcome);
        std::string lines;
        // Each received line is made printable, then joined with line breaks and none at the end:
        // two lines "a" and "b" return as "a\nb".
        for (const std::string &line : exchange::ReplyLines(reply.bytes))
            lines += (lines.empty() ? "" : "\n") + exchange::Shown(line);
        return lines;
    }

    // Raises an outcome that is not Ok; a line failure names the port.
    void raiseFor(const exchange::Outcome &outcome, uint8_t driverCode = 0) const
    {
        if (outcome.ok())
            return;
        // Only a failed line gets the port's name and a driver code. A nonzero `driverCode` from
        // the exchange itself wins; otherwise the code that the windows object recorded since
        // address() is used.
        if (outcome.code == exchange::OutcomeCode::LineFailed)
            throw OutcomeFailure(m_name + ": " + outcome.words, outcome.code,
                                 driverCode ? driverCode : m_windows.linkErrorCode(), m_spec);
        throw OutcomeFailure(outcome.words, outcome.code);
    }

    // The addressed controller must answer (its echo switched off when on).
    void confirm(uint8_t n)
    {
        // Asks whichever controller the line addresses at that moment, so address(n) must come
        // first; `n` only words the message.
        const exchange::AxisCheck check = exchange::ConfirmAxis(m_link);
        raiseFor(exchange::AxisCheckOutcome(check, "axis " + std::to_string(n)),
                 check.sendError ? check.sendError : check.readError);
    }

    // Returns position and following error of one poll, or throws; a half result is not handed
    // out.
    std::pair<int32_t, int32_t> position(uint8_t n)
    {
        address(n);
        // A controller with its echo on would put the echo of each query in front of its
        // record: the first poll of an axis on this line checks it (and switches it off).
        if (!m_polled[n]) {
            confirm(n);
            // Set only after confirm() returned. If the check throws, the mark stays off and the
            // next poll checks the axis again.
            m_polled[n] = true;
        }
        const exchange::PollOutcome poll = exchange::PollOnce(m_link, {}, m_resync);
        // Carried from one poll into the next on the same line, and stored before the records are
        // judged, so that it survives a poll that ends in an exception below.
        m_resync = poll.resync;
        // Position comes first, so when both records are bad the exception tells of the position.
        for (const auto &[which, read] : {std::pair{exchange::Record::Position, &poll.position},
                                          std::pair{exchange::Record::FollowingError, &poll.followingError}}) {
            // A record can arrive intact and still hold no number. That is reported with code 0,
            // as the driver itself did not fail, and with the record's text.
            if (read->state == exchange::RecordState::Ok && !read->value)
                throw lineFailure(std::string(which == exchange::Record::Position ? "TP" : "TF") +
                                      " record holds no number: " + exchange::Shown(read->record),
                                  0);
            if (read->state != exchange::RecordState::Ok)
                throw lineFailure(exchange::PollEffectOf(which, read->state).info, read->code);
        }
        // Both values exist here: the loop above has thrown for each record without one.
        return {*poll.position.value, *poll.followingError.value};
    }

    // Runs without the GIL, so notes go into a C++ vector and become warnings later in the caller.
    // A caller must look at its stop flag before using the table, because a stopped reading
    // returns an empty one.
    macro::Table readMacros(uint8_t n, std::vector<std::string> &notes, const std::function<bool()> &stop)
    {
        address(n);
        const exchange::ConfirmedListing read = exchange::ReadConfirmedListing(
            m_link, "axis " + std::to_string(n),
            [&notes](const exchange::ListingEvent &event) {
                // A note that stops the listing is not collected as a warning here; the outcome
                // checked below speaks for a failed reading.
                if (const exchange::ListingNote note = exchange::NoteOf(event); !note.stops && !note.text.empty())
                    notes.push_back(note.text);
            },
            stop);
        if (read.stopped)
            return {};  // the caller raises the signal's exception
        raiseFor(read.outcome, read.driverCode);
        return read.listing.table;
    }

    // The copy; `stop` is asked at each slot (the GIL is taken for it there).
    exchange::CopyOutcome copyMacros(uint8_t n, const macro::Table &set, exchange::CopyOptions options,
                                     std::function<bool()> stop, std::vector<std::string> &notes)
    {
        // The outcome is returned rather than raised, so that push can finish the copy and still
        // name the slots sent when it was stopped or did not verify.
        address(n);
        confirm(n);
        exchange::CopyEvents events;
        events.stopRequested = std::move(stop);
        events.listing = [&notes](const exchange::ListingEvent &event) {
            // Unlike in readMacros, notes that stop the listing are collected here too.
            if (const exchange::ListingNote note = exchange::NoteOf(event); !note.text.empty())
                notes.push_back(note.text);
        };
        return exchange::CopyMacros(m_link, set, options, events);
    }

    // Until the move has ended, as the controller tells it; `stop` is asked between polls.
    void waitForMove(uint8_t n, double seconds, const exchange::MotionSettings &settings,
                     const std::function<bool()> &stop)
    {
        address(n);
        confirm(n);  // a controller with its echo on would answer behind the echo of each query
        // The cast drops fractions of a millisecond: 1.2345 seconds become 1234 ms.
        const auto limit =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
        // Both a finished move and a stop return normally from here, so the caller has to check
        // its stop flag to tell them apart.
        const exchange::MoveWait wait = exchange::WaitForMoveEnd(m_link, limit, stop, settings);
        switch (wait.end) {
        case exchange::WaitEnd::Ended:
        case exchange::WaitEnd::Stopped: return;  // the caller raises the signal's exception
        case exchange::WaitEnd::Failed:
            throw lineFailure("axis " + std::to_string(n) + ": " + exchange::ReadFailureText(wait.last.last),
                              wait.last.last.code);
        case exchange::WaitEnd::TimedOut: break;
        }
        char waited[32];
        // Reports the time really waited, not the limit asked for: 2500 ms reads "2.50".
        std::snprintf(waited, sizeof waited, "%.2f", static_cast<double>(wait.waited.count()) / 1000.0);
        throw StillMoving("axis " + std::to_string(n) + ": the move still runs after " + waited + " s");
    }

    ::Line &link() { return m_link; }

    // The one place that joins the resolved name for the text with the given name for the `port`
    // attribute.
    LineFailure lineFailure(const std::string &what, uint8_t code) const
    {
        return LineFailure(m_name + ": " + what, code, m_spec);
    }

private:
    void throwLinkError()
    {
        if (!m_windows.linkError().empty())
            throw lineFailure(m_windows.linkError(), m_windows.linkErrorCode());
    }

    // Called under a claim by close(), or by the destructor. The windows pointer is taken back
    // because m_windows is declared after m_link and so is destroyed before it; the link must not
    // be left pointing at it.
    void shut()
    {
        m_link.close();
        m_link.installWindows(nullptr);
        m_open = false;
    }

    ::Line m_link;
    bool m_waitBusy = false;  // a call from a second thread waits its turn rather than raise
    std::string m_spec, m_name;
    bool m_open = false;
    bool m_network = true;  // until a single-axis search says otherwise
    bool m_resync = false;
    // Indexed directly by axis number 1 to MaxAxis, hence one entry more; entry 0 is not used.
    std::array<bool, MaxAxis + 1> m_polled{};  // the axes whose echo was checked before a poll
    // Must stay declared after m_link, which it is constructed from.
    UnattendedWindows m_windows{m_link};
};

// A light handle: copying it copies the shared_ptr, which keeps the line alive, and opens nothing.
// Several may name the same axis.
struct Axis {
    std::shared_ptr<PortLine> line;
    uint8_t number = 0;
};

struct AxisMacros {
    Axis axis;
};

Axis axisOf(const std::shared_ptr<PortLine> &line, int n)
{
    // Checked as an int before the cast to uint8_t, which would turn 257 into axis 1.
    if (n < 1 || n > MaxAxis)
        throw py::value_error("axis " + std::to_string(n) + ": an axis is 1 to " + std::to_string(MaxAxis));
    return {line, static_cast<uint8_t>(n)};
}

// The axes that `which` names: a set as veltractl's --axis takes it ("1-3,7", "all":
// the axes a search of the whole line finds) or numbers.
std::vector<Axis> axesOf(const std::shared_ptr<PortLine> &line, const py::object &which);

// Runs `exchange` on the axis's line: one call at a time, without the GIL.
template <typename Exchange>
auto onLine(const Axis &axis, Exchange &&exchange)
{
    // The order matters: the GIL is released before the claim is waited for, and on the way out
    // the claim is given back before the GIL is taken again. `exchange` therefore may not touch
    // Python objects and must return and throw plain C++ values.
    const py::gil_scoped_release unlocked;
    const PortLine::Use use(*axis.line);
    return exchange(*axis.line);
}

// Ctrl-C ends an exchange at its next boundary, as the program's STOP does: `stop` is
// asked there (taking the GIL for it); the signal's exception is raised once the exchange
// has let go of the line.
struct SignalStop {
    // Tells the caller, after onLine has returned, that a signal's exception is pending in this
    // thread and has to be thrown.
    bool interrupted = false;
    std::function<bool()> asker()
    {
        // The returned function points at this object, so the SignalStop must outlive the exchange
        // it is passed to; callers keep it as a local beside the onLine call.
        return [this] {
            const py::gil_scoped_acquire locked;
            // PyErr_CheckSignals runs handlers in the main thread alone, so an exchange started
            // from a worker thread is not ended by Ctrl-C. After the first hit the flag answers
            // without running handlers over the pending exception.
            interrupted = interrupted || PyErr_CheckSignals() != 0;
            return interrupted;
        };
    }
};

std::vector<Axis> axesOf(const std::shared_ptr<PortLine> &line, const py::object &which)
{
    std::vector<Axis> axes;
    // Anything but a string is iterated as numbers, in the given order and with repeats kept: [3,
    // 1, 3] gives three axes.
    if (!py::isinstance<py::str>(which)) {
        for (const py::handle n : which)
            axes.push_back(axisOf(line, n.cast<int>()));
        return axes;
    }
    const std::string text = which.cast<std::string>();
    const exchange::AxisSet set = exchange::ParseAxisSet(text);
    if (!set.error.empty())
        throw py::value_error("axes " + text + ": " + set.error);
    // A set that names its axes sends nothing over the line, and whether they answer is found out
    // at their first exchange.
    if (!set.all) {
        for (const uint8_t n : set.axes)
            axes.push_back({line, n});
        return axes;
    }
    SignalStop stop;
    // "all" runs a new search on every call. The Axis made here only hands the line to onLine; its
    // number 1 does not narrow the search of 16 axes.
    const std::vector<uint8_t> found =
        onLine(Axis{line, 1}, [&](PortLine &l) { return l.scan(16, 1, Preset::None, stop.asker()); });
    if (stop.interrupted)
        throw py::error_already_set();
    for (const uint8_t n : found)
        axes.push_back({line, n});
    return axes;
}

// `call(axis)` for each axis in turn; each axis's veltra.Error is kept and the others go
// on (a stop is not kept: it ends the call). Raises AxesFailed, carrying the results and
// the errors, when any failed.
py::dict each(const std::shared_ptr<PortLine> &line, const py::object &which, const py::function &call)
{
    py::dict results, errors;
    std::string failed;
    // The set is resolved once, before the first call, so an error in it or in the search for
    // "all" leaves as it is and does not count as an axis's failure.
    for (const Axis &axis : axesOf(line, which)) {
        try {
            // The callback runs with the GIL and without a claim on the line. It makes its own
            // exchanges, each with a claim of its own, so another thread may use the line between
            // them.
            results[py::int_(axis.number)] = call(axis);
        } catch (py::error_already_set &e) {
            // A stop (Ctrl-C) ends the whole call; anything not the module's error too.
            if (!e.matches(types.error) || e.matches(PyExc_KeyboardInterrupt))
                throw;
            // Keeps the exception object itself, so attributes such as `code` or `slots` can still
            // be read from `errors`.
            errors[py::int_(axis.number)] = e.value();
            // Builds one message of all failures, such as "axis 2: ...; axis 5: ...".
            failed += (failed.empty() ? "" : "; ") + ("axis " + std::to_string(axis.number) + ": ") +
                      py::str(e.value()).cast<std::string>();
        }
    }
    if (errors.empty())
        return results;
    raise(types.axesFailed, failed.c_str(), {{"results", results}, {"errors", errors}});
    // raise() has only set the Python error; this throw carries it out through pybind11.
    throw py::error_already_set();
}

// Goes through three stages: the whole set is checked with the GIL held, copied under one claim
// without it, and the outcome is then turned into warnings and exceptions.
void push(const AxisMacros &macros, const py::object &source, bool clear, bool verify, bool strict)
{
    const bool fromDict = py::isinstance<py::dict>(source);
    // Prefix for a refusal: the path for a file, nothing for a dict.
    const std::string where = fromDict ? std::string() : fspath(source) + ": ";
    const macro::Table set =
        forLine(fromDict ? toTable(source.cast<Macros>()) : loadFile(fspath(source), strict), where);
    // Counts the macros that are long enough to be sent. Stopping here matters with `clear`, which
    // would otherwise empty the controller and put nothing in its place.
    if (exchange::MacrosIn(set) == 0)
        throw Failure("no macros to copy (a macro has at least " + std::to_string(exchange::ShortestMacro) +
                      " characters)");
    SignalStop stop;
    std::vector<std::string> notes;
    const uint8_t n = macros.axis.number;
    // Copying and finishing share one claim, so no other thread's exchange can come between them.
    const auto [copy, finished] = onLine(macros.axis, [&](PortLine &line) {
        const exchange::CopyOutcome outcome = line.copyMacros(n, set, {clear, verify}, stop.asker(), notes);
        return std::pair{outcome, exchange::FinishCopy(line.link(), outcome, exchange::OutcomeCode::Interrupted,
                                                       "axis " + std::to_string(n))};
    });
    warnAll(notes);
    if (stop.interrupted) {
        // A KeyboardInterrupt becomes veltra.Stopped (a KeyboardInterrupt too) with the
        // slots sent and not sent; any other exception of a signal handler stays as it is.
        if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
            throw py::error_already_set();
        // The pending KeyboardInterrupt is cleared because veltra.Stopped, which is one too, takes
        // its place.
        PyErr_Clear();
        OutcomeFailure stopped(finished.words, exchange::OutcomeCode::Interrupted);
        // The slots come from the copy's own record, so the script can tell which macros the
        // controller has received and resume with the others.
        stopped.sent = copy.sentSlots;
        stopped.notSent = copy.notSentSlots;
        throw stopped;
    }
    // Handled before raiseFor, which would raise the same Python type but with empty `slots`.
    if (finished.code == exchange::OutcomeCode::NotVerified)
        throw VerifyFailure(finished.words, copy.verification.problems);
    macros.axis.line->raiseFor(finished);
}

}  // namespace

PYBIND11_MODULE(_veltra, m)
{
    m.doc() = "Veltra DC-motor motion controllers over one serial line: the operator program's search, "
              "commands, position poll and macro transfers.";

    const py::object collections = py::module_::import("collections");
    // Makes a namedtuple, publishes it in the module and returns an owned pointer for `types`. The
    // release() keeps that reference alive after the local object is gone; the module holds
    // another of its own.
    auto namedTuple = [&](const char *name, std::vector<const char *> fields, const char *doc) {
        py::object type = collections.attr("namedtuple")(name, fields, py::arg("module") = "veltra");
        type.attr("__doc__") = doc;
        m.attr(name) = type;
        return type.release().ptr();
    };
    types.position = namedTuple("Position", {"position", "following_error"},
                                "One poll of the position monitor: position and following error, in counts.");
    types.slotDifference =
        namedTuple("SlotDifference", {"state", "file", "controller"},
                   "A macro slot that differs: its state (\"different\", \"only-in-file\", \"only-in-controller\") "
                   "and both texts in the form that compares.");

    types.error = newException("veltra.Error", "Every error of the veltra module.", PyExc_Exception, py::dict());
    types.lineError =
        newException("veltra.LineError", "The port could not be opened, or the line failed during an exchange.",
                     types.error, py::dict(py::arg("code") = 0, py::arg("port") = ""));
    // With two bases, both `except veltra.Error` and `except ValueError` catch a refusal.
    types.refused = newException(
        "veltra.Refused",
        "Refused before anything was sent: an unknown or compound command, a control byte or a character that "
        "cannot go on the line in a command or macro.",
        py::make_tuple(py::handle(types.error), py::handle(PyExc_ValueError)).release().ptr(), py::dict());
    // Being a KeyboardInterrupt as well, it ends a script as Ctrl-C would, and each() recognises
    // it by that base and does not file it under an axis's errors.
    types.stopped = newException(
        "veltra.Stopped", "Ctrl-C ended an exchange at its next boundary; a copy names the slots sent and not sent.",
        py::make_tuple(py::handle(types.error), py::handle(PyExc_KeyboardInterrupt)).release().ptr(),
        py::dict(py::arg("sent") = py::list(), py::arg("not_sent") = py::list()));
    types.verificationFailed =
        newException("veltra.VerificationFailed", "The controller read back after a copy does not hold what was sent.",
                     types.error, py::dict(py::arg("slots") = py::dict()));
    types.stillMoving =
        newException("veltra.StillMoving", "A move still ran when a wait for its end was up.", types.error, py::dict());
    types.axesFailed =
        newException("veltra.AxesFailed", "Line.each: the call failed on some axes; the others' results are kept.",
                     types.error, py::dict(py::arg("results") = py::dict(), py::arg("errors") = py::dict()));
    // Assigning to the module adds a reference, so the pointers in `types` stay valid even if a
    // script deletes these names.
    m.attr("Error") = py::handle(types.error);
    m.attr("StillMoving") = py::handle(types.stillMoving);
    m.attr("AxesFailed") = py::handle(types.axesFailed);
    m.attr("LineError") = py::handle(types.lineError);
    m.attr("Refused") = py::handle(types.refused);
    m.attr("VerificationFailed") = py::handle(types.verificationFailed);
    m.attr("Stopped") = py::handle(types.stopped);
    // Registered after the types are made, because translateFailure reads them.
    py::register_exception_translator(translateFailure);

    // Held by shared_ptr so that axes can share ownership of the line. No constructor is bound: a
    // script gets a Line from open().
    py::class_<PortLine, std::shared_ptr<PortLine>>(m, "Line",
                                                    "A serial line to the controllers, held exclusively until closed.")
        .def_property_readonly("port", &PortLine::spec, "The port as given to open().")
        .def_property_readonly("closed", &PortLine::closed)
        .def_property_readonly("network", &PortLine::network,
                               "True unless the last search was of a single axis: axes then select themselves.")
        .def("close", &PortLine::close, "Releases the port; closing a closed line does nothing.")
        .def("__enter__", [](const std::shared_ptr<PortLine> &line) { return line; })
        .def("__exit__", [](PortLine &line, const py::args &) { line.close(); })
        .def(
            "scan",
            [](const std::shared_ptr<PortLine> &line, std::optional<int> network, std::optional<std::string> preset,
               int axis) {
                // None becomes 0 below and means a search of `axis` alone.
                if (network && *network != 4 && *network != 16)
                    throw py::value_error("network: None, 4 or 16");
                const std::optional<Preset> stage = exchange::PresetNamed(preset.value_or("none"));
                if (!stage)
                    throw py::value_error("preset: None or one of " + std::string(exchange::PresetNames));
                // Checked on a network search as well, so axis=0 raises ValueError even together
                // with network=16.
                const Axis single = axisOf(line, axis);
                SignalStop stop;
                const std::vector<uint8_t> found = onLine(single, [&](PortLine &l) {
                    return l.scan(network.value_or(0), single.number, *stage, stop.asker());
                });
                // A stopped search returns an empty list, which would read as "no axes found"
                // without this check.
                if (stop.interrupted)
                    throw py::error_already_set();
                std::vector<Axis> axes;
                for (const uint8_t n : found)
                    axes.push_back({line, n});
                return axes;
            },
            py::arg("network") = py::none(), py::arg("preset") = py::none(), py::arg("axis") = 1,
            "START's search: axis `axis` alone, or axes `network` (4 or 16) down to 1 on a network line, "
            "loading `preset` into each found. Returns the axes found, lowest first.")
        .def("axis", &axisOf, py::arg("n"), "Axis n (1 to 16).")
        .def("axes", &axesOf, py::arg("which"),
             "The axes of a set: \"1-3,7\", \"all\" (the axes a search of axes 16 to 1 finds, no preset "
             "loaded) or numbers.")
        .def("each", &each, py::arg("which"), py::arg("call"),
             "call(axis) for each axis of `which` (as axes() takes it), one after the other on the line: "
             "{axis number: result}. Raises AxesFailed (with `results` and `errors`) when it failed on any.")
        .def("__repr__",
             [](const PortLine &line) { return "<veltra.Line " + line.name() + (line.closed() ? " closed>" : ">"); });

    py::class_<Axis>(m, "Axis", "One controller on the line.")
        .def_property_readonly("number", [](const Axis &a) { return a.number; })
        .def_property_readonly("line", [](const Axis &a) { return a.line; })
        .def_property_readonly("macros", [](const Axis &a) { return AxisMacros{a}; })
        .def(
            "command",
            [](const Axis &a, const std::string &text) {
                return onLine(a, [&](PortLine &l) { return l.command(a.number, text); });
            },
            py::arg("text"),
            "Sends one command through the command translator and returns its text; "
            "raises Refused for an unknown or compound command.")
        .def(
            "straight",
            [](const Axis &a, const std::string &text) {
                return onLine(a, [&](PortLine &l) { return l.straight(a.number, text); });
            },
            py::arg("text"), "Sends a command as typed and returns what came back until the line fell quiet.")
        .def(
            "position",
            [](const Axis &a) {
                const auto [position, following] = onLine(a, [&](PortLine &l) { return l.position(a.number); });
                // Built after onLine has returned, since making a Python object needs the GIL.
                return py::handle(types.position)(position, following);
            },
            "One poll of the position monitor (TP, TF).")
        .def(
            "stop",
            [](const Axis &a) {
                // Goes through the same translator path as command(), with the first entry of the
                // stop table.
                return onLine(a, [&](PortLine &l) { return l.command(a.number, std::string(StopCommands[0])); });
            },
            "Holds the motor at the position just read; when none can be read, aborts the motion (AB) and raises "
            "LineError.")
        .def(
            "wait",
            [](const Axis &a, double timeout, const std::string &motion) {
                // The negated test refuses NaN as well as negative numbers; 0 is allowed.
                if (!(timeout >= 0))
                    throw py::value_error("timeout: 0 seconds or more");
                exchange::MotionSettings settings;
                // Returns the reason for a refusal, or an empty string when the settings were
                // taken; a wrong text is refused before the line is used.
                if (const std::string refused = exchange::ApplyMotionSettings(motion, settings); !refused.empty())
                    throw py::value_error("motion: " + refused);
                SignalStop stop;
                onLine(a, [&](PortLine &l) { l.waitForMove(a.number, timeout, settings, stop.asker()); });
                // waitForMove returns normally when stopped; without this check a Ctrl-C would
                // look like a move that had ended.
                if (stop.interrupted)
                    throw py::error_already_set();
            },
            py::arg("timeout") = 60.0, py::kw_only(), py::arg("motion") = "",
            "Waits until the move has ended, asking the controller's dynamic target, target and error (TD, TT, "
            "TE) every 0.1 s: the profile has run out and the error stays within a band (`motion`: "
            "\"settle-band=COUNTS,settle-reads=N\", default 10 and 2). Raises StillMoving when a move still runs "
            "after `timeout` seconds. Any line sent stops a macro the controller runs.")
        .def("__repr__",
             [](const Axis &a) { return "<veltra.Axis " + std::to_string(a.number) + " on " + a.line->name() + ">"; });

    py::class_<AxisMacros>(m, "AxisMacros", "The macros of one controller.")
        .def(
            "pull",
            [](const AxisMacros &x) {
                std::vector<std::string> notes;
                SignalStop stop;
                const macro::Table table =
                    onLine(x.axis, [&](PortLine &l) { return l.readMacros(x.axis.number, notes, stop.asker()); });
                // Must come before the table is used: a stopped reading gives an empty table,
                // which would pass for a controller without macros.
                if (stop.interrupted)
                    throw py::error_already_set();
                warnAll(notes);
                return toDict(table, "axis " + std::to_string(x.axis.number));
            },
            "Reads the controller's macros: slot -> text.")
        .def("push", &push, py::arg("macros"), py::kw_only(), py::arg("clear") = false, py::arg("verify") = true,
             py::arg("strict") = false,
             "Copies a macro set (slot -> text, or a macro file's path) into the controller; `clear` clears every "
             "macro first; `verify` reads it back and raises VerificationFailed naming the slots that differ; "
             "`strict` refuses a file with any warning before anything is sent. Nothing of a set that holds a "
             "control byte or a character that cannot go on the line is sent (Refused).")
        .def(
            "diff",
            [](const AxisMacros &x, const py::object &path, bool strict) {
                // The file is loaded first, so a bad or refused file raises before the controller
                // is asked for anything.
                const macro::Table file = loadFile(fspath(path), strict);
                std::vector<std::string> notes;
                SignalStop stop;
                const macro::Table controller =
                    onLine(x.axis, [&](PortLine &l) { return l.readMacros(x.axis.number, notes, stop.asker()); });
                if (stop.interrupted)
                    throw py::error_already_set();
                warnAll(notes);
                std::vector<macro::SlotComparison> differing;
                // The file goes first and the controller second, matching the `file` and
                // `controller` fields of SlotDifference. Slots that are empty or identical are
                // dropped, so an empty dict means no difference.
                for (const macro::SlotComparison &c : macro::CompareTables(file, controller))
                    if (c.state != macro::SlotState::Empty && c.state != macro::SlotState::Identical)
                        differing.push_back(c);
                return differences(differing);
            },
            py::arg("path"), py::kw_only(), py::arg("strict") = false,
            "Compares a macro file with the controller: the slots that differ (empty when none); `strict` refuses "
            "a file with any warning.");

    m.def(
        "open",
        [](const std::string &port, std::optional<double> timeout, double waitPort, bool waitTurn) {
            // The PortLine constructor does the checking and opening; if it throws, no Line object
            // comes into being.
            return std::make_shared<PortLine>(port, timeout, waitPort, waitTurn);
        },
        py::arg("port") = "COM1", py::kw_only(), py::arg("timeout") = py::none(), py::arg("wait_port") = 0.0,
        py::arg("wait_turn") = false,
        "Opens a port exclusively: COM1 to COM6 (as $VELTRA_COM1..6 say), a device path, or a tcp://, "
        "rfc2217:// or tls:// URL. `timeout`: seconds a reply may take before it counts as lost (default 0.8); "
        "`wait_port`: seconds to try again while another program holds the port; `wait_turn`: a call from a "
        "second thread while one runs on this line waits for it to end (else it raises). Each open() is a line "
        "of its own: several ports may be open at once, each driven from its own thread.");
    m.def(
        "read_macro_file",
        [](const py::object &path, bool strict) { return toDict(loadFile(fspath(path), strict), fspath(path)); },
        py::arg("path"), py::kw_only(), py::arg("strict") = false,
        "Reads a macro file: slot -> text. Each thing the file manager would pass over is a warning with the line "
        "number; `strict` makes any of them an error (Refused).");
    m.def(
        "write_macro_file",
        [](const py::object &path, const Macros &macros) {
            const macro::Table table = toTable(macros);
            // Number, length and then what a file can hold are all checked before the path is
            // touched, so a refused set leaves an existing file as it was.
            if (const std::string cannot = exchange::CannotBeFiled(table); !cannot.empty())
                throw py::value_error(cannot);
            const std::string where = fspath(path);
            // An empty string means the file was written; otherwise it is the reason, raised as
            // veltra.Error after the path.
            if (const std::string error = macro::WriteFileBytes(where, exchange::MacroFileNow(table)); !error.empty())
                throw Failure(where + ": " + error);
        },
        py::arg("path"), py::arg("macros"), "Writes a macro file whole or not at all.");
}
