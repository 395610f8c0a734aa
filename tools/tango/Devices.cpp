/*
 * Serves motor axes as Tango devices of two classes. A line device checks its properties, starts a
 * LineService and enters it in a shared registry under its lower-case name. An axis device looks
 * its line up there anew for its requests, so a line has to be registered before the axes that are
 * to be polled on it. Requests go through LineService::run and come back as text or as a
 * DevFailed. Poll readings travel the other way, from the line's thread through EventPump to an
 * AxisPump thread, which pushes events under the device's monitor. StopAll cuts that path first,
 * then stops the lines.
 */
#include "tools/tango/Devices.h"

#include "core/MacroCompare.h"
#include "core/MacroFile.h"
#include "exchange/LineText.h"
#include "exchange/MacroCopy.h"
#include "exchange/Motion.h"
#include "exchange/Session.h"
#include "link/CommandTables.h"
#include "tools/tango/LineService.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace served {

namespace {

// --- outcomes as DevFailed -------------------------------------------------------------

// The reason a client's program branches on, one for each outcome code.
const char *ReasonOf(exchange::OutcomeCode code)
{
    using C = exchange::OutcomeCode;
    switch (code) {
    case C::Ok: return "Veltra_Ok";
    case C::Negative: return "Veltra_Negative";
    case C::NotVerified: return "Veltra_NotVerified";
    case C::Refused: return "Veltra_Refused";
    case C::BadFile: return "Veltra_BadFile";
    case C::Unreadable: return "Veltra_Unreadable";
    case C::Usage: return "Veltra_Usage";
    case C::LineFailed: return "Veltra_LineFailed";
    // These four share one reason; a client that has to tell them apart has just the description,
    // which carries the outcome's words.
    case C::Interrupted:
    case C::HungUp:
    case C::PipeClosed:
    case C::Terminated: return "Veltra_Stopped";
    }
    // Reached by a value that is none of the enumerators named above.
    return "Veltra_Error";
}

// Kept apart from ReasonOf because it comes from a property and not from an outcome: the read-only
// checks throw it directly, before anything is asked of the line.
constexpr const char *ReadOnlyReason = "Veltra_ReadOnly";

// Being noreturn lets a function that must return a value end in a call of this, as the catch
// block of readSetting does.
[[noreturn]] void Fail(const exchange::Outcome &outcome, const char *origin)
{
    Tango::Except::throw_exception(ReasonOf(outcome.code), outcome.words, origin);
    throw;  // not reached: throw_exception always throws
}

// Turns a failed outcome into an exception and passes a good one's text through. The reference
// points into the argument, so a caller handing over a temporary has to copy the text within the
// same expression, as the "return Checked(...)" lines do by returning std::string.
const std::string &Checked(const Served &served, const char *origin)
{
    if (!served.outcome.ok())
        Fail(served.outcome, origin);
    return served.text;
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the step through unsigned char.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// --- the lines of this server ----------------------------------------------------------

class EventPump;

// The lock covers the map alone, not the services in it. Because the entries are shared pointers,
// a service found here stays alive for its finder even when an Init replaces the entry or StopAll
// empties the map.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<LineService>> lines;  // by the line device's name, lower case
};
Registry &Lines()
{
    // Built on first use, so it exists by the time the first device asks for it, whatever the
    // order in which other statics are set up.
    static Registry registry;
    return registry;
}

// Finds a line's service, or null when no such line is registered; callers have to check. Tango
// device names are not case-sensitive, so "Lab/Line/1" in a property has to find the entry
// "lab/line/1".
std::shared_ptr<LineService> LineNamed(const std::string &device)
{
    Registry &r = Lines();
    const std::lock_guard lock(r.lock);
    const auto at = r.lines.find(Lower(device));
    return at == r.lines.end() ? nullptr : at->second;
}

// --- properties ------------------------------------------------------------------------

template <typename T>
bool Property(Tango::DeviceImpl &dev, const char *name, T &value)
{
    // Returns false and leaves value as it was when the server runs without a database or the
    // property is not set. Callers rely on that: they put the default in the variable first and
    // may then ignore the result.
    if (!Tango::Util::_UseDb)
        return false;
    Tango::DbData data;
    data.emplace_back(name);
    dev.get_db_device()->get_property(data);
    if (data[0].is_empty())
        return false;
    data[0] >> value;
    return true;
}

// --- the axis device ---------------------------------------------------------------------

class VeltraAxis;

// Pushes the poll's readings of one axis device on a thread of its own: the line's
// thread only hands a reading over (the latest replaces one not pushed yet), so no client
// holds up a poll, and a long request on one device (a macro push holds its monitor)
// delays the events of that device alone.
class AxisPump
{
public:
    explicit AxisPump(VeltraAxis *device) : m_device(device), m_thread([this] { loop(); }) {}
    // The flag is set under the lock so that loop() cannot miss it between testing its condition
    // and going to sleep. Joining here means no publish() runs on the device once the destructor
    // is done; a reading still pending is dropped, since loop() looks at the flag first.
    ~AxisPump()
    {
        {
            const std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    AxisPump(const AxisPump &) = delete;
    AxisPump &operator=(const AxisPump &) = delete;

    // Called with EventPump's lock held, so it has to stay short. Overwriting m_pending is what
    // keeps a slow device from building a queue: with three readings handed over during one long
    // request, the third alone gets published.
    void hand(const AxisReading &reading)
    {
        {
            const std::lock_guard lock(m_lock);
            m_pending = reading;
        }
        // Notified after the lock is released, so the woken thread need not wait for it. If loop()
        // is busy publishing, the notice goes unheard, but its wait tests m_pending before
        // sleeping.
        m_wake.notify_one();
    }

private:
    void loop();

    VeltraAxis *m_device;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<AxisReading> m_pending;
    bool m_stopping = false;
    // Has to stay the last member: members are built in order of declaration, and the thread
    // starts using the lock, the condition and the flag as soon as it is built.
    std::thread m_thread;
};

// Which pump serves the readings of each (line, axis).
class EventPump
{
public:
    static EventPump &instance()
    {
        static EventPump pump;
        return pump;
    }
    // A pump attached for a line and axis already in the map takes the place of the former one.
    // The line's name must be in lower case, as the reading hook uses the lower-case name as its
    // key.
    void attach(const std::shared_ptr<AxisPump> &pump, const std::string &line, uint8_t number)
    {
        const std::lock_guard lock(m_lock);
        m_pumps[{line, number}] = pump;
    }
    // Searches by pump and not by key, so a device cannot remove an entry that another device has
    // since taken over. The caller has to hold its own reference during the call; otherwise the
    // erase could destroy the pump, and so wait for its thread, with this lock held.
    void detach(const std::shared_ptr<AxisPump> &pump)
    {
        const std::lock_guard lock(m_lock);
        for (auto it = m_pumps.begin(); it != m_pumps.end();)
            it = it->second == pump ? m_pumps.erase(it) : std::next(it);
    }
    // Called on a line's thread.
    void reading(const std::string &line, uint8_t number, const AxisReading &reading)
    {
        // Held through hand(), so a pump cannot be detached and destroyed while a reading is being
        // given to it. A reading for an axis without a pump is dropped.
        const std::lock_guard lock(m_lock);
        if (const auto at = m_pumps.find({line, number}); at != m_pumps.end())
            at->second->hand(reading);
    }
    // Drops the map's references, so later readings find no pump. A pump's thread ends when its
    // device lets go of the last reference.
    void stop()
    {
        const std::lock_guard lock(m_lock);
        m_pumps.clear();
    }

private:
    EventPump() = default;
    std::mutex m_lock;
    std::map<std::pair<std::string, uint8_t>, std::shared_ptr<AxisPump>> m_pumps;
};

// One axis of a line. Position, following error and state are answered from the line's latest
// poll, while settings, moves and macro requests run on the line itself. It holds the line by name
// and not by pointer, so after an Init of the line device it finds the new service without an Init
// of its own.
class VeltraAxis : public TANGO_BASE_CLASS
{
public:
    VeltraAxis(Tango::DeviceClass *cl, const std::string &name) : TANGO_BASE_CLASS(cl, name.c_str()) { init_device(); }
    ~VeltraAxis() override { delete_device(); }

    void init_device() override
    {
        // Back to the defaults first: Property leaves a variable alone when the property is
        // missing, so after an Init the values of an earlier setup would otherwise stay.
        m_lineName.clear();
        m_axis = 0;
        m_readOnly = false;
        std::string line;
        short axis = 0;
        Property(*this, "Line", line);
        Property(*this, "Axis", axis);
        Property(*this, "ReadOnly", m_readOnly);
        m_lineName = line;
        // The range is tested before the narrowing cast; 300, for one, would be cut to 44 and
        // address another axis. A number out of range leaves m_axis at 0, which the other methods
        // take as "not configured".
        if (axis >= 1 && axis <= MaxAxis)
            m_axis = static_cast<uint8_t>(axis);
        // The two flags say that the code pushes these events itself and that Tango is not to test
        // the values against its change criteria. What counts as a change is therefore decided in
        // publish() alone.
        for (const char *name : {"Position", "FollowingError"}) {
            set_change_event(name, true, false);
            set_archive_event(name, true, false);
        }
        set_change_event("State", true, false);
        // Adds the axis to those its line serves. This takes effect just when the line is
        // registered by now; an Init of the line later carries the served axes over to its new
        // service.
        if (const auto service = LineNamed(m_lineName); service && m_axis)
            service->serveAxis(m_axis);
        // Comes after the name and number are set, since the pump's thread calls publish(), which
        // reads both.
        m_pump = std::make_shared<AxisPump>(this);
        EventPump::instance().attach(m_pump, Lower(m_lineName), m_axis);
    }
    // Runs before init_device on an Init, while m_lineName and m_axis still hold the values the
    // axis was registered with; the detach and leaveAxis need those old values.
    void delete_device() override
    {
        if (m_pump) {
            // Detached before the reset: this way the last reference goes away outside EventPump's
            // lock, and the join in ~AxisPump does not hold up the readings of other axes.
            EventPump::instance().detach(m_pump);
            m_pump.reset();
        }
        if (const auto service = LineNamed(m_lineName); service && m_axis)
            service->leaveAxis(m_axis);
    }

    Tango::DevState dev_state() override
    {
        std::string status;
        const Tango::DevState state = stateNow(status);
        set_state(state);
        set_status(status);
        return state;
    }
    Tango::ConstDevString dev_status() override
    {
        std::string status;
        set_state(stateNow(status));
        set_status(status);
        // The returned pointer has to stay valid after the return, so the text is kept in a
        // member; the local string would be gone.
        m_statusText = status;
        return m_statusText.c_str();
    }

    // --- what the poll found ---

    void readPosition(Tango::Attribute &att) { readRecord(att, true); }
    void readFollowingError(Tango::Attribute &att) { readRecord(att, false); }

    // Called by the pump with the device's monitor held.
    void publish(const AxisReading &r)
    {
        // Anything but Ok counts as a failure here, including an axis that has not been polled
        // yet.
        const bool ok = r.health == AxisReading::Health::Ok;
        std::string status;
        // Worked out from the reading being published and not from the newest one, so the state
        // event and the values pushed below belong to the same poll.
        const Tango::DevState state = stateNow(status, &r);
        if (!m_lastState || *m_lastState != state) {
            m_lastState = state;
            // Has to come before the push: push_change_event("State") takes no value and sends the
            // state the device holds at that moment.
            set_state(state);
            push_change_event("State");
        }
        // The two references point at the members of the record, so the loop below updates the
        // axis's own memory of what was pushed and not a copy.
        struct Record {
            const char *name;
            int32_t value;
            std::optional<int32_t> &last;
            double &store;
        };
        for (const Record &rec : {Record{"Position", r.position, m_lastPosition, m_pushedPosition},
                                  Record{"FollowingError", r.followingError, m_lastFollowing, m_pushedFollowing}}) {
            if (!ok) {
                // An error is pushed once for a run of failures, not at each poll. Readings of
                // 500, failed, failed, 500 push 500, an error, nothing, and 500 again: the failure
                // clears last, so the same number counts as new when the axis answers again.
                if (rec.last || !m_faultPushed) {
                    Tango::DevErrorList errors(1);
                    errors.length(1);
                    errors[0].reason = CORBA::string_dup(ReasonOf(exchange::OutcomeCode::LineFailed));
                    errors[0].desc = CORBA::string_dup(r.cause.c_str());
                    errors[0].origin = CORBA::string_dup("VeltraAxis::poll");
                    errors[0].severity = Tango::ERR;
                    Tango::DevFailed failed(errors);
                    push_change_event(rec.name, &failed);
                    push_archive_event(rec.name, &failed);
                }
                rec.last.reset();
                continue;
            }
            // Compared as the integers that were read, so a change of one count is enough for an
            // event and an axis at rest causes none.
            if (rec.last && *rec.last == rec.value)
                continue;
            rec.last = rec.value;
            // The event calls take a pointer, so the value goes into a member first. These members
            // are separate from those that readRecord hands to a client's read.
            rec.store = rec.value;
            // Stamped with the poll that read it, not with the moment it is pushed.
            const auto sinceEpoch =
                std::chrono::duration_cast<std::chrono::microseconds>(r.wallAt.time_since_epoch()).count();
            timeval when{};
            // Splits microseconds into the two fields of timeval: 1500000250 gives 1500 seconds
            // and 250 microseconds.
            when.tv_sec = static_cast<time_t>(sinceEpoch / 1000000);
            when.tv_usec = static_cast<suseconds_t>(sinceEpoch % 1000000);
            const Tango::AttrQuality quality = state == Tango::MOVING ? Tango::ATTR_CHANGING : Tango::ATTR_VALID;
            push_change_event(rec.name, &rec.store, when, quality);
            push_archive_event(rec.name, &rec.store, when, quality);
        }
        // Set after the loop, so that both records see the flag as the previous reading left it.
        // Set inside, the first record's error would suppress the second's.
        m_faultPushed = !ok;
    }

    // --- requests ---

    void writePosition(double target)
    {
        const long counts = countsOf(target, "Position");
        move("MA" + std::to_string(counts));
    }
    void moveRelative(double distance)
    {
        const long counts = countsOf(distance, "MoveRelative");
        move("MR" + std::to_string(counts));
    }
    // Runs the first entry of StopCommands through the translator. The reply is not passed on: a
    // failure throws and success returns nothing.
    void stop()
    {
        refuseWhenReadOnly("Stop");
        Checked(line().run(
                    m_axis,
                    [](Line &l, uint8_t) {
                        const exchange::CommandResult r = exchange::RunCommand(l, std::string(StopCommands[0]));
                        return Served{r.outcome, r.reply};
                    },
                    true),
                "VeltraAxis::Stop");
    }
    // Checks ReadOnly whatever the text is, queries included, since it does not look at what the
    // command would do. The lambda takes a copy of the text, so it holds no reference to the
    // caller's string.
    std::string command(const std::string &text)
    {
        refuseWhenReadOnly("Command");
        return Checked(line().run(m_axis,
                                  [text](Line &l, uint8_t) {
                                      const exchange::CommandResult r = exchange::RunCommand(l, text);
                                      return Served{r.outcome, r.reply};
                                  }),
                       "VeltraAxis::Command");
    }
    // Like command(), but sent through RunStraight, and the answer may be several lines. These are
    // joined with a line feed between them and none at the end. When the outcome is a failure the
    // lines are lost to the client, as Checked throws the outcome's words alone.
    std::string straight(const std::string &text)
    {
        refuseWhenReadOnly("Straight");
        return Checked(line().run(m_axis,
                                  [text](Line &l, uint8_t) {
                                      const exchange::StraightResult r = exchange::RunStraight(l, text);
                                      std::string lines;
                                      for (const std::string &reply : exchange::ReplyLines(r.bytes))
                                          lines += (lines.empty() ? "" : "\n") + exchange::Shown(reply);
                                      return Served{r.outcome, lines};
                                  }),
                       "VeltraAxis::Straight");
    }

    // A setting read with its query and written with its command, through the translator.
    long readSetting(const char *query)
    {
        // Outside the try block, so a failure of the line keeps its own reason and is not reported
        // as an answer without a number.
        const std::string reply = command(query, false);
        const std::size_t colon = reply.find(':');
        try {
            // stol throws both when there is no number and when it does not fit a long; the two
            // end in the same error below.
            return std::stol(reply.substr(colon == std::string::npos ? 0 : colon + 1));
        } catch (const std::exception &) {
            Fail({exchange::OutcomeCode::LineFailed,
                  "axis " + std::to_string(m_axis) + " answered " + query + " with no number: " + reply},
                 "VeltraAxis::read");
        }
    }
    // Sends the mnemonic and the number as one word: "SV" with 20000 becomes "SV20000". A
    // fraction, a negative number and a read-only axis are refused, in that order, before the line
    // is used.
    void writeSetting(const char *mnemonic, double value)
    {
        const long n = countsOf(value, mnemonic);
        if (n < 0)
            Fail({exchange::OutcomeCode::Refused, std::string(mnemonic) + ": a value of 0 or more"},
                 "VeltraAxis::write");
        refuseWhenReadOnly(mnemonic);
        command(mnemonic + std::to_string(n), false);
    }

    // Reads the macros and returns them as the text of a macro file. A listing that cannot be
    // written as such a file gives a Negative outcome with the cause, not a partial text. A
    // default Outcome, the empty braces in the last return, stands for success.
    std::string macrosPull()
    {
        return Checked(line().run(m_axis,
                                  [who = who()](Line &l, uint8_t) {
                                      const exchange::ConfirmedListing read = exchange::ReadConfirmedListing(l, who);
                                      if (!read.outcome.ok())
                                          return Served{read.outcome, {}};
                                      if (const std::string why = exchange::CannotBeFiled(read.listing.table);
                                          !why.empty())
                                          return Served{{exchange::OutcomeCode::Negative, who + ": " + why}, {}};
                                      return Served{{}, exchange::MacroFileNow(read.listing.table)};
                                  }),
                       "VeltraAxis::MacrosPull");
    }
    // Works in two stages: the text is parsed and checked here, in the calling thread, and the
    // line is asked for just when there is something to write. A faulty file therefore costs the
    // controller nothing.
    void macrosPush(const std::string &text, bool clear)
    {
        refuseWhenReadOnly("MacrosPush");
        const macro::Table set = macroSet(text, "VeltraAxis::MacrosPush");
        // A text without macros (not a macro file at all, or an empty one) would clear
        // or verify nothing the caller asked for: refused, as the scripting tools refuse it.
        if (exchange::MacrosIn(set) == 0)
            Fail({exchange::OutcomeCode::BadFile, "the macro file holds no macros; nothing was sent"},
                 "VeltraAxis::MacrosPush");
        Checked(line().run(
                    m_axis,
                    [set, clear, who = who()](Line &l, uint8_t) {
                        // The axis is confirmed in the same run() as the copy, before the first
                        // macro is written; a failed check ends the request with the controller's
                        // macros untouched.
                        if (const exchange::Outcome check = exchange::AxisCheckOutcome(exchange::ConfirmAxis(l), who);
                            !check.ok())
                            return Served{check, {}};
                        const exchange::CopyOutcome copy = exchange::CopyMacros(l, set, {clear, true});
                        // The copy's own result is turned into an Outcome by FinishCopy, so a copy
                        // that did not complete reaches the client as a DevFailed through Checked.
                        return Served{exchange::FinishCopy(l, copy, exchange::OutcomeCode::Interrupted, who), {}};
                    }),
                "VeltraAxis::MacrosPush");
    }
    // Compares without changing anything on the controller, hence no read-only check. The result
    // has one line for each differing slot, its number and then the state's name; it is empty when
    // nothing differs.
    std::string macrosDiff(const std::string &text)
    {
        const macro::Table file = macroSet(text, "VeltraAxis::MacrosDiff");
        return Checked(
            line().run(m_axis,
                       [file, who = who()](Line &l, uint8_t) {
                           const exchange::ConfirmedListing read = exchange::ReadConfirmedListing(l, who);
                           if (!read.outcome.ok())
                               return Served{read.outcome, {}};
                           std::string out;
                           // The file is the first argument and the controller's table the second;
                           // swapping them would turn round the meaning of any state that names
                           // one side.
                           for (const macro::SlotComparison &c : macro::CompareTables(file, read.listing.table))
                               if (c.state != macro::SlotState::Identical && c.state != macro::SlotState::Empty)
                                   out += std::to_string(c.slot) + " " + exchange::SlotStateName(c.state) + "\n";
                           return Served{{}, out};
                       }),
            "VeltraAxis::MacrosDiff");
    }

private:
    std::string who() const { return "axis " + std::to_string(m_axis); }

    // Entry to the line for requests: looks the service up anew and throws a Usage error when
    // there is none or the axis is not set. The reference stays valid through m_service, even if
    // an Init of the line device replaces the registry's entry meanwhile.
    LineService &line()
    {
        const auto service = LineNamed(m_lineName);
        if (!service || !m_axis)
            Fail({exchange::OutcomeCode::Usage, configProblem()}, "VeltraAxis");
        m_service = service;  // kept alive for the request
        return *m_service;
    }

    // Call it just when the line was not found or m_axis is 0. The last message is what remains
    // once the first two causes are ruled out; it is not tested by itself.
    std::string configProblem() const
    {
        if (m_lineName.empty())
            return "the property Line names no line device";
        if (!m_axis)
            return "the property Axis is not an axis number 1 to " + std::to_string(MaxAxis);
        return "the line device " + m_lineName + " is not served by this server instance";
    }

    // Either side can forbid writing: the axis's own property, or the line's, which then covers
    // the axes on that line. An unknown line gives false, and the request fails afterwards in
    // line().
    bool readOnly()
    {
        if (m_readOnly)
            return true;
        const auto service = LineNamed(m_lineName);
        return service && service->config().readOnly;
    }
    void refuseWhenReadOnly(const std::string &what)
    {
        if (readOnly())
            Tango::Except::throw_exception(
                ReadOnlyReason, get_name() + " is read-only (property ReadOnly): " + what + " refused", "VeltraAxis");
    }

    // Same as the public command() but without the read-only check; the bool is unused and just
    // selects this overload. A caller that changes something has to call refuseWhenReadOnly
    // itself, as writeSetting does.
    std::string command(const std::string &text, bool)
    {
        return Checked(line().run(m_axis,
                                  [text](Line &l, uint8_t) {
                                      const exchange::CommandResult r = exchange::RunCommand(l, text);
                                      return Served{r.outcome, r.reply};
                                  }),
                       "VeltraAxis::attribute");
    }

    void move(const std::string &text)
    {
        // The first two characters are the mnemonic, so the refusal names "MA" or "MR" and not the
        // whole command.
        refuseWhenReadOnly(text.substr(0, 2));
        Checked(line().run(
                    m_axis,
                    [text](Line &l, uint8_t) {
                        const exchange::CommandResult r = exchange::RunCommand(l, text);
                        return Served{r.outcome, r.reply};
                    },
                    true),
                "VeltraAxis::move");
    }

    // Accepts a double just when it is a whole number in the 32-bit range: 2147483647 passes;
    // 2147483648, 0.5, NaN and infinity are refused. The test has to come before the cast, which
    // is undefined for a value that long cannot hold.
    long countsOf(double value, const std::string &what) const
    {
        if (!std::isfinite(value) || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max() || std::nearbyint(value) != value)
            Fail({exchange::OutcomeCode::Refused,
                  what + ": a whole number of counts within 32 bits, not " + std::to_string(value)},
                 "VeltraAxis");
        return static_cast<long>(value);
    }

    // Two checks in turn: the text has to parse as a macro file, and its table has to be fit to go
    // over the line. Either failure throws BadFile with its cause, so a returned table has passed
    // both.
    static macro::Table macroSet(const std::string &text, const char *origin)
    {
        const exchange::MacroFileLoad load = exchange::LoadMacroFileBytes("the macro file", text);
        if (!load.table)
            Fail({exchange::OutcomeCode::BadFile, load.error}, origin);
        const exchange::LineTable line = exchange::ForLine(*load.table);
        if (!line.ok())
            Fail({exchange::OutcomeCode::BadFile, line.refusal + "; nothing was sent"}, origin);
        return line.table;
    }

    // Answers from the latest poll and does not use the line, so a client's read does not wait for
    // an exchange with the controller. Without a good reading it throws; an empty cause is taken
    // to mean that no poll has come yet.
    void readRecord(Tango::Attribute &att, bool position)
    {
        const auto service = LineNamed(m_lineName);
        if (!service || !m_axis)
            Fail({exchange::OutcomeCode::Usage, configProblem()}, "VeltraAxis::read");
        const AxisReading r = service->reading(m_axis);
        if (r.health != AxisReading::Health::Ok) {
            Fail({exchange::OutcomeCode::LineFailed,
                  r.cause.empty() ? get_name() + ": no poll of the axis yet" : r.cause},
                 "VeltraAxis::read");
        }
        // set_value keeps the pointer, not the number, so the value has to outlive this call. Each
        // attribute has its own member because one request may read both before Tango sends the
        // answer.
        double &store = position ? m_readPosition : m_readFollowing;
        store = position ? r.position : r.followingError;
        att.set_value(&store);
        if (r.moving)
            att.set_quality(Tango::ATTR_CHANGING);
    }

    // Finds the state and its text. The first match wins, from the most general cause to the most
    // special: configuration, the line, the axis's answer, then the motor. With given, the state
    // is worked out from that reading instead of the latest one; the line's own state is the
    // current one in both cases.
    Tango::DevState stateNow(std::string &status, const AxisReading *given = nullptr)
    {
        const auto service = LineNamed(m_lineName);
        if (!service || !m_axis) {
            status = configProblem();
            return Tango::FAULT;
        }
        const LineView line = service->view();
        const AxisReading r = given ? *given : service->reading(m_axis);
        const std::string where = who() + " on " + line.portName + ": ";
        if (line.state == LineState::Fault) {
            status = where + line.cause;
            return Tango::FAULT;
        }
        switch (r.health) {
        case AxisReading::Health::Unknown: status = where + "waiting for the line's first poll"; return Tango::INIT;
        case AxisReading::Health::Silent:
        case AxisReading::Health::LineLost: status = r.cause; return Tango::FAULT;
        case AxisReading::Health::Ok: break;
        }
        const exchange::MotionSettings &assumed = service->config().motion;
        // Tested before MotorOn because a trip also switches the motor off; the other way round, a
        // tripped axis would show as OFF and the alarm would not be seen.
        if (exchange::FollowingErrorTripped(r.status, assumed)) {
            status = where + "the following error went beyond its limit; the motor was switched off";
            return Tango::ALARM;
        }
        if (!exchange::MotorOn(r.status, assumed)) {
            status = where + "the motor is off";
            return Tango::OFF;
        }
        if (r.moving) {
            status = where + "moving, at " + std::to_string(r.position);
            return Tango::MOVING;
        }
        status = where + "idle at " + std::to_string(r.position);
        return Tango::ON;
    }

    std::string m_lineName;
    // 0 means that no valid axis number is configured.
    uint8_t m_axis = 0;
    bool m_readOnly = false;
    // Set by line() for requests. Reads, states and the read-only check do not use it; they look
    // in the registry.
    std::shared_ptr<LineService> m_service;
    std::string m_statusText;
    double m_readPosition = 0, m_readFollowing = 0;
    double m_pushedPosition = 0, m_pushedFollowing = 0;
    // What was last pushed. Empty means nothing yet, or a failure since, and makes the next good
    // reading an event whatever its value.
    std::optional<int32_t> m_lastPosition, m_lastFollowing;
    std::optional<Tango::DevState> m_lastState;
    // Whether the reading published last was a failure.
    bool m_faultPushed = false;
    std::shared_ptr<AxisPump> m_pump;
};

// Sleeps until a reading or the stop flag is there, takes the reading out and publishes it with
// the device's monitor held. The predicate also covers wakes without cause.
void AxisPump::loop()
{
    std::unique_lock lock(m_lock);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            return;
        const AxisReading reading = *m_pending;
        m_pending.reset();
        // Released before the monitor is asked for. That wait can be long, and with the lock held
        // hand() would block, and the line's thread with it.
        lock.unlock();
        try {
            const Tango::AutoTangoMonitor held(m_device);
            m_device->publish(reading);
        } catch (const Tango::DevFailed &) {
            // The monitor was not had in time (a long request on the device): the next
            // poll's reading is pushed.
        }
        // The wait and the tests at the top of the loop need the lock again.
        lock.lock();
    }
}

// --- the line device ---------------------------------------------------------------------

std::optional<exchange::SearchKind> SearchNamed(const std::string &text)
{
    const std::string t = Lower(text);
    if (t == "single" || t == "single axis")
        return exchange::SearchKind::SingleAxis;
    if (t == "network4" || t == "network 1 to 4" || t == "4")
        return exchange::SearchKind::Network4;
    if (t == "network16" || t == "network 1 to 16" || t == "16")
        return exchange::SearchKind::Network16;
    return std::nullopt;
}

// One line and its port. It builds the LineService from the device's properties and puts it in the
// registry; the polling itself goes on inside the service. With no service it reports FAULT with
// the property problem as its status.
class VeltraLine : public TANGO_BASE_CLASS
{
public:
    VeltraLine(Tango::DeviceClass *cl, const std::string &name) : TANGO_BASE_CLASS(cl, name.c_str()) { init_device(); }
    ~VeltraLine() override { delete_device(); }

    void init_device() override
    {
        // The properties are checked to the end even after a problem is found. Each problem
        // overwrites the one before it, so the status names the last one in the order of these
        // checks.
        m_problem.clear();
        LineConfig config;
        std::string search = "network4", preset = "none";
        short single = 1;
        double rate = config.pollHz;
        if (!Property(*this, "Port", config.port))
            m_problem = "the property Port names no port (COMn, a device path or a network URL)";
        Property(*this, "Search", search);
        Property(*this, "Axis", single);
        Property(*this, "Preset", preset);
        Property(*this, "PollRate", rate);
        Property(*this, "ReadOnly", config.readOnly);
        std::string motion;
        Property(*this, "Motion", motion);
        if (const std::string refused = exchange::ApplyMotionSettings(motion, config.motion); !refused.empty())
            m_problem = "the property Motion: " + refused;
        if (const auto kind = SearchNamed(search))
            config.search = *kind;
        else
            m_problem = "the property Search is " + search + ": single, network4 or network16";
        if (single < 1 || single > MaxAxis)
            m_problem = "the property Axis is not an axis number 1 to " + std::to_string(MaxAxis);
        // Clamped even when the number has just been refused, so the cast to uint8_t stays in
        // range.
        config.singleAxis = static_cast<uint8_t>(std::clamp<short>(single, 1, MaxAxis));
        if (const auto p = exchange::PresetNamed(preset))
            config.preset = *p;
        else
            m_problem = "the property Preset is " + preset + ": " + std::string(exchange::PresetNames);
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too.
        if (!(rate >= 0.1 && rate <= 50))
            m_problem = "the property PollRate is not 0.1 to 50 polls a second";
        config.pollHz = rate;
        // With a problem, no new service is made and the registry is left as it is.
        if (!m_problem.empty())
            return;
        auto service = std::make_shared<LineService>(config);
        const std::string key = Lower(get_name());
        // Set before start(), so no reading comes up without the hook. The key is captured by
        // value because the hook runs later on the line's thread; it has the same lower-case form
        // that the axes attach their pumps under.
        service->setReadingHook(
            [key](uint8_t axis, const AxisReading &reading) { EventPump::instance().reading(key, axis, reading); });
        std::shared_ptr<LineService> before;
        {
            // The lock is held just for the exchange. Stopping the old service may take time, and
            // the lookups of the axis devices must not wait for it.
            Registry &r = Lines();
            const std::lock_guard lock(r.lock);
            before = r.lines[key];
            r.lines[key] = service;
        }
        if (before) {
            // Stopped before the new service starts, so the two do not work on the line at once.
            // The axis devices are not set up again by this, so the axes that the old service
            // served are handed on here; otherwise the new one would not know of them.
            before->stop();
            for (uint8_t n = 1; n <= MaxAxis; ++n)
                if (before->serves(n))
                    service->serveAxis(n);
        }
        m_service = service;
        service->start();
    }
    void delete_device() override
    {
        // The line keeps running across an Init: init_device replaces it.
    }

    Tango::DevState dev_state() override
    {
        std::string status;
        const Tango::DevState s = stateNow(status);
        set_state(s);
        return s;
    }
    Tango::ConstDevString dev_status() override
    {
        std::string status;
        set_state(stateNow(status));
        m_statusText = status;
        return m_statusText.c_str();
    }

    void readAxes(Tango::Attribute &att)
    {
        m_axes.clear();
        // Widened from 8 bits to the attribute's type into a member, as set_value keeps the
        // pointer until the answer is sent.
        if (m_service)
            for (const uint8_t n : m_service->view().found)
                m_axes.push_back(n);
        att.set_value(m_axes.data(), static_cast<long>(m_axes.size()));
    }
    void readPort(Tango::Attribute &att)
    {
        m_port = CORBA::string_dup(m_service ? m_service->view().portName.c_str() : "");
        att.set_value(&m_port, 1, 0, true);
    }

    // Has the service search again and returns its text. It is refused without a service, with the
    // property problem as the cause, and on a read-only line.
    std::string scan()
    {
        if (!m_service)
            Fail({exchange::OutcomeCode::Usage, m_problem}, "VeltraLine::Scan");
        if (m_service->config().readOnly)
            Tango::Except::throw_exception(
                ReadOnlyReason, get_name() + " is read-only (property ReadOnly): Scan refused", "VeltraLine::Scan");
        return Checked(m_service->rescan(), "VeltraLine::Scan");
    }

private:
    Tango::DevState stateNow(std::string &status)
    {
        if (!m_service) {
            status = m_problem;
            return Tango::FAULT;
        }
        const LineView v = m_service->view();
        switch (v.state) {
        case LineState::Init: status = v.portName + ": opening the port and searching"; return Tango::INIT;
        case LineState::Fault: status = v.portName + ": " + v.cause; return Tango::FAULT;
        case LineState::On: break;
        }
        std::string found;
        for (const uint8_t n : v.found)
            found += (found.empty() ? "" : ", ") + std::to_string(n);
        // The rate asked for, or, when a round of the served axes takes longer than its
        // period, the rate the rounds come at.
        const double asked = m_service->config().pollHz;
        char rate[128];
        // A tenth of slack keeps small variations out of the status. With 10 asked for, a measured
        // 8.5 is reported as "about 8.5", while 9.5 still reads as "polled 10 times a second". A
        // measured rate of 0 also takes the second text.
        if (v.pollsPerSecond > 0 && v.pollsPerSecond < 0.9 * asked)
            std::snprintf(rate, sizeof rate,
                          "polled about %.1f times a second: a round of the served axes takes longer than PollRate %g "
                          "allows",
                          v.pollsPerSecond, asked);
        else
            std::snprintf(rate, sizeof rate, "polled %g times a second", asked);
        status =
            v.portName + ": axes found " + found + "; " + rate + (m_service->config().readOnly ? "; read-only" : "");
        return Tango::ON;
    }

    std::string m_problem;
    std::shared_ptr<LineService> m_service;
    std::string m_statusText;
    std::vector<Tango::DevShort> m_axes;
    Tango::DevString m_port = nullptr;
};

// --- attributes and commands ---------------------------------------------------------------

template <typename Dev>
Dev &As(Tango::DeviceImpl *dev)
{
    // An unchecked cast: right as long as the attributes and commands for one device type are
    // registered by that type's class alone, as the two factories below do.
    return *static_cast<Dev *>(dev);
}

// A value that comes from the poll: position selects Position or FollowingError. Writing goes to
// writePosition whatever the flag says, so canWrite may be true for Position alone.
class RecordAttr : public Tango::Attr
{
public:
    RecordAttr(const char *attrName, bool position, bool canWrite)
        : Tango::Attr(attrName, Tango::DEV_DOUBLE, canWrite ? Tango::READ_WRITE : Tango::READ), m_position(position)
    {
        Tango::UserDefaultAttrProp props;
        props.set_unit("counts");
        props.set_format("%d");
        props.set_description(position ? "the position of the last poll (TP); written: an absolute move (MA)"
                                       : "the following error of the last poll (TF)");
        set_default_properties(props);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        if (m_position)
            As<VeltraAxis>(dev).readPosition(att);
        else
            As<VeltraAxis>(dev).readFollowingError(att);
    }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override
    {
        Tango::DevDouble v = 0;
        att.get_write_value(v);
        As<VeltraAxis>(dev).writePosition(v);
    }

private:
    bool m_position;
};

// A setting read with its query and written with its command through the translator.
class SettingAttr : public Tango::Attr
{
public:
    SettingAttr(const char *attrName, const char *query, const char *set, const char *unit, const char *description)
        : Tango::Attr(attrName, Tango::DEV_DOUBLE, Tango::READ_WRITE), m_query(query), m_set(set)
    {
        Tango::UserDefaultAttrProp props;
        props.set_unit(unit);
        props.set_format("%d");
        props.set_description(description);
        set_default_properties(props);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override
    {
        m_value = static_cast<double>(As<VeltraAxis>(dev).readSetting(m_query));
        att.set_value(&m_value);
    }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override
    {
        Tango::DevDouble v = 0;
        att.get_write_value(v);
        As<VeltraAxis>(dev).writeSetting(m_set, v);
    }

private:
    // Kept as pointers and not copied, so they have to outlive the attribute; attribute_factory
    // passes string literals.
    const char *m_query, *m_set;
    // Served by one request at a time: the device's monitor is held around read().
    double m_value = 0;
};

class AxesAttr : public Tango::SpectrumAttr
{
public:
    // MaxAxis is the greatest length the spectrum may have; each read gives the actual one.
    AxesAttr() : Tango::SpectrumAttr("Axes", Tango::DEV_SHORT, Tango::READ, MaxAxis) {}
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { As<VeltraLine>(dev).readAxes(att); }
};

class PortAttr : public Tango::Attr
{
public:
    PortAttr() : Tango::Attr("Port", Tango::DEV_STRING, Tango::READ) {}
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { As<VeltraLine>(dev).readPort(att); }
};

// A command as a function of the device and its argument.
template <typename Dev>
class Cmd : public Tango::Command
{
public:
    using Body = std::function<CORBA::Any *(Cmd &self, Dev &dev, const CORBA::Any &in)>;
    // Saves a class for each command: the body gets the command object, the device already cast to
    // its type, and the packed argument. The Any it returns is handed on to Tango as the command's
    // result.
    Cmd(const char *cmdName, Tango::CmdArgType in, Tango::CmdArgType out, const char *inDesc, const char *outDesc,
        Body body)
        : Tango::Command(cmdName, in, out, inDesc, outDesc), m_body(std::move(body))
    {}
    CORBA::Any *execute(Tango::DeviceImpl *dev, const CORBA::Any &in) override
    {
        return m_body(*this, As<Dev>(dev), in);
    }
    using Tango::Command::extract;
    using Tango::Command::insert;

private:
    Body m_body;
};

using AxisCmd = Cmd<VeltraAxis>;
using LineCmd = Cmd<VeltraLine>;

CORBA::Any *Text(AxisCmd &self, const std::string &text)
{
    return self.insert(CORBA::string_dup(text.c_str()));
}

// Copies the text out of the argument, which keeps owning it; a null pointer becomes an empty
// string.
std::string StringIn(AxisCmd &self, const CORBA::Any &in)
{
    const char *text = nullptr;
    self.extract(in, text);
    return text ? text : "";
}

// Describes the axis class to Tango: its commands, its attributes and the making of its devices.
// The commands add no checks of their own apart from MacrosPush; read-only and range tests are in
// VeltraAxis.
class AxisClassImpl : public Tango::DeviceClass
{
public:
    AxisClassImpl() : Tango::DeviceClass(name()) {}
    // The base class takes a string by reference and is built before any member, so the name is a
    // static inside a function, which exists at the first call.
    static std::string &name()
    {
        static std::string n = "VeltraAxis";
        return n;
    }
    void command_factory() override
    {
        command_list.push_back(new AxisCmd("Stop", Tango::DEV_VOID, Tango::DEV_STRING, "",
                                           "where the motor was stopped",
                                           [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &) {
                                               dev.stop();
                                               return self.insert(CORBA::string_dup("stopped"));
                                           }));
        command_list.push_back(new AxisCmd("MoveRelative", Tango::DEV_DOUBLE, Tango::DEV_VOID, "counts", "",
                                           [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &in) {
                                               Tango::DevDouble d = 0;
                                               self.extract(in, d);
                                               dev.moveRelative(d);
                                               return self.insert();
                                           }));
        command_list.push_back(new AxisCmd("Command", Tango::DEV_STRING, Tango::DEV_STRING,
                                           "a command, checked by the command translator", "its answer",
                                           [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &in) {
                                               return Text(self, dev.command(StringIn(self, in)));
                                           }));
        command_list.push_back(new AxisCmd("Straight", Tango::DEV_STRING, Tango::DEV_STRING, "a command sent as typed",
                                           "the lines that came back",
                                           [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &in) {
                                               return Text(self, dev.straight(StringIn(self, in)));
                                           }));
        command_list.push_back(new AxisCmd(
            "MacrosPull", Tango::DEV_VOID, Tango::DEV_STRING, "", "the controller's macros as a macro file",
            [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &) { return Text(self, dev.macrosPull()); }));
        command_list.push_back(
            new AxisCmd("MacrosPush", Tango::DEVVAR_LONGSTRINGARRAY, Tango::DEV_VOID,
                        "lvalue [clear: 1 clears every macro first, 0 overwrites], svalue [the macro file's text]", "",
                        [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &in) {
                            const Tango::DevVarLongStringArray *args = nullptr;
                            self.extract(in, args);
                            // One text is required and the flag may be left out: ([1], [text])
                            // clears first, while ([0], [text]) and ([], [text]) overwrite. Two
                            // flags or two texts are refused. The lengths have to be tested before
                            // the elements are read.
                            if (!args || args->svalue.length() != 1 || args->lvalue.length() > 1)
                                Fail({exchange::OutcomeCode::Usage, "MacrosPush takes ([clear], [text])"},
                                     "VeltraAxis::MacrosPush");
                            dev.macrosPush(args->svalue[0].in(), args->lvalue.length() == 1 && args->lvalue[0] != 0);
                            return self.insert();
                        }));
        command_list.push_back(new AxisCmd("MacrosDiff", Tango::DEV_STRING, Tango::DEV_STRING, "a macro file's text",
                                           "one line a slot that differs: its number and how",
                                           [](AxisCmd &self, VeltraAxis &dev, const CORBA::Any &in) {
                                               return Text(self, dev.macrosDiff(StringIn(self, in)));
                                           }));
    }
    void attribute_factory(std::vector<Tango::Attr *> &list) override
    {
        list.push_back(new RecordAttr("Position", true, true));
        list.push_back(new RecordAttr("FollowingError", false, false));
        // The first mnemonic is the query and the second the command: reading Velocity sends "TY",
        // writing 20000 to it sends "SV20000".
        list.push_back(new SettingAttr("Velocity", "TY", "SV", "counts/s", "the velocity of moves (SV, read TY)"));
        list.push_back(
            new SettingAttr("Acceleration", "TL", "SA", "counts/s^2", "the acceleration of moves (SA, read TL)"));
        list.push_back(new SettingAttr("ProportionalGain", "GP", "DP", "", "the servo's proportional gain (DP)"));
        list.push_back(new SettingAttr("IntegralGain", "GI", "DI", "", "the servo's integral gain (DI)"));
        list.push_back(new SettingAttr("DerivativeGain", "GD", "DD", "", "the servo's derivative gain (DD)"));
    }
    void device_factory(const Tango::DevVarStringArray *devices) override
    {
        // The constructor runs init_device, so a device has its properties and its pump before it
        // is exported and clients can reach it.
        for (CORBA::ULong i = 0; i < devices->length(); ++i)
            exportOne(new VeltraAxis(this, (*devices)[i].in()));
    }

private:
    void exportOne(Tango::DeviceImpl *dev)
    {
        device_list.push_back(dev);
        // Without a database, or with a file in its place, the device's name is given as the
        // object name for clients to reach it by.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(dev);
        else
            export_device(dev, dev->get_name().c_str());
    }
};

// The same for the line class: one command, two attributes. Making a device here also starts its
// line, as the constructor runs init_device; this is what puts the service in the registry for the
// axis devices to find.
class LineClassImpl : public Tango::DeviceClass
{
public:
    LineClassImpl() : Tango::DeviceClass(name()) {}
    static std::string &name()
    {
        static std::string n = "VeltraLine";
        return n;
    }
    void command_factory() override
    {
        command_list.push_back(new LineCmd("Scan", Tango::DEV_VOID, Tango::DEV_STRING, "", "the axes found",
                                           [](LineCmd &self, VeltraLine &dev, const CORBA::Any &) {
                                               return self.insert(CORBA::string_dup(dev.scan().c_str()));
                                           }));
    }
    void attribute_factory(std::vector<Tango::Attr *> &list) override
    {
        list.push_back(new AxesAttr);
        list.push_back(new PortAttr);
    }
    void device_factory(const Tango::DevVarStringArray *devices) override
    {
        for (CORBA::ULong i = 0; i < devices->length(); ++i) {
            auto *dev = new VeltraLine(this, (*devices)[i].in());
            device_list.push_back(dev);
            if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
                export_device(dev);
            else
                export_device(dev, dev->get_name().c_str());
        }
    }
};

}  // namespace

// Returns the same object at each call. It is made with new and held by a plain pointer, so it is
// not destroyed with the statics at exit.
Tango::DeviceClass *LineClass()
{
    static auto *cls = new LineClassImpl;
    return cls;
}

Tango::DeviceClass *AxisClass()
{
    static auto *cls = new AxisClassImpl;
    return cls;
}

// Ends the events first, then takes the lines out of the registry, then stops them. From the swap
// on, an axis that looks for its line finds none, and its requests fail with a Usage error.
void StopAll()
{
    EventPump::instance().stop();
    std::map<std::string, std::shared_ptr<LineService>> lines;
    {
        Registry &r = Lines();
        const std::lock_guard lock(r.lock);
        // Moved into a local map so that the services are stopped without the registry's lock, and
        // stay alive until each stop() has returned.
        lines.swap(r.lines);
    }
    for (auto &[name, service] : lines)
        service->stop();
}

}  // namespace served
