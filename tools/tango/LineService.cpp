/*
 * Runs one line on a thread of its own and lets other threads reach it through a job queue and a
 * table of last readings, both guarded by m_lock. The thread opens the port and searches for axes,
 * then alternates between queued jobs and timed poll rounds; when the port is lost it closes it
 * and goes back to opening. run() queues a job and sleeps until its result is filled in, while
 * view() and reading() copy what is stored. The lock is released around work on the line, and the
 * functions doing that work take it themselves, so they must be called without it.
 */
#include "tools/tango/LineService.h"

#include "exchange/LineOwner.h"
#include "exchange/LineText.h"
#include "exchange/MonitorPoll.h"
#include "exchange/Motion.h"
#include "exchange/Session.h"
#include "link/LinkErrorText.h"
#include "link/ResultCodes.h"

#include <algorithm>
#include <cmath>

namespace served {

namespace {

std::string axisWords(uint8_t axis)
{
    return "axis " + std::to_string(axis);
}

// Joins the axes in the order given: {1, 3} becomes "1, 3".
std::string listOf(const std::vector<uint8_t> &axes)
{
    if (axes.empty())
        return "none";
    std::string out;
    for (const uint8_t n : axes)
        out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

// The network size the scan takes; 0 means no network, and the scan then goes by the configured
// single axis.
int networkOf(exchange::SearchKind kind)
{
    switch (kind) {
    case exchange::SearchKind::SingleAxis: return 0;
    case exchange::SearchKind::Network4: return 4;
    case exchange::SearchKind::Network16: return 16;
    }
    return 4;
}

}  // namespace

const char *LineStateName(LineState state)
{
    switch (state) {
    case LineState::Init: return "INIT";
    case LineState::On: return "ON";
    case LineState::Fault: return "FAULT";
    }
    return "?";
}

// Tells a lost line from a silent axis: a code listed here closes the port for all axes, any other
// code is left to the axis or exchange that met it.
bool LineService::PortGone(uint8_t code)
{
    switch (code) {
    case rs::GetCharRead:
    case rs::GetBufferRead:
    case rs::SendCharWrite:
    case rs::SendCharCount:
    case rs::SendStringWrite:
    case rs::SendStringCount: return true;
    default: return false;
    }
}

LineService::LineService(LineConfig config) : m_config(std::move(config))
{
    // Resolved here only for the name shown to clients, with the configured text standing in when
    // it does not resolve. The port is not opened yet; openAndSearch() resolves it again at each
    // attempt.
    const exchange::PortChoice choice = exchange::ResolvePort(m_config.port);
    m_portName = choice.error.empty() ? choice.name : m_config.port;
    m_view.portName = m_portName;
    // A link question is answered No: the port stays open, the failure is kept and told
    // by the exchange's outcome.
    m_line.installWindows(&m_windows);
}

LineService::~LineService()
{
    // The thread uses m_line and m_windows, so it has to end before the windows are taken off the
    // line and the members go.
    stop();
    m_line.installWindows(nullptr);
}

void LineService::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
}

// May be called twice: the second call finds no thread to join. m_stopping is not cleared again,
// so a stopped line cannot be restarted.
void LineService::stop()
{
    {
        // Set under the lock, so that the thread cannot miss it between testing its wait condition
        // and falling asleep.
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

LineView LineService::view() const
{
    const std::lock_guard lock(m_lock);
    return m_view;
}

AxisReading LineService::reading(uint8_t axis) const
{
    const std::lock_guard lock(m_lock);
    // An axis above MaxAxis gets an empty reading, with health Unknown, instead of an access past
    // the array.
    return axis <= MaxAxis ? m_readings[axis] : AxisReading{};
}

void LineService::serveAxis(uint8_t axis)
{
    {
        const std::lock_guard lock(m_lock);
        // A set, not a count: serving an axis twice is undone by one leaveAxis(). Polling begins
        // with the next round that finds it here.
        m_served.insert(axis);
    }
    m_wake.notify_all();
}

// A round already under way took its list of axes earlier, so it may still poll this one and call
// the hook for it.
void LineService::leaveAxis(uint8_t axis)
{
    const std::lock_guard lock(m_lock);
    m_served.erase(axis);
}

bool LineService::serves(uint8_t axis) const
{
    const std::lock_guard lock(m_lock);
    return m_served.count(axis) != 0;
}

// The hook is called with m_lock held, so once this returns the old hook is neither running nor
// called again. For the same reason a hook must not call back into this object's locking methods:
// the mutex is not recursive.
void LineService::setReadingHook(ReadingHook hook)
{
    const std::lock_guard lock(m_lock);
    m_hook = std::move(hook);
}

// Takes no lock itself: the caller must hold m_lock, as run() and pollAxes() do.
bool LineService::found(uint8_t axis) const
{
    return std::find(m_view.found.begin(), m_view.found.end(), axis) != m_view.found.end();
}

// Must not be called on the line's own thread, which would then wait for a job only it can run.
// The checks and the queuing happen under one hold of the lock, so a job accepted here is queued
// before m_stopping can be set, and loop() answers it even when it ends.
Served LineService::run(uint8_t axis, Exchange exchange, bool pollAfter)
{
    auto job = std::make_shared<Job>();
    job->axis = axis;
    job->exchange = std::move(exchange);
    job->pollAfter = pollAfter;
    std::unique_lock lock(m_lock);
    if (m_stopping)
        return {{exchange::OutcomeCode::LineFailed, m_portName + ": the server is stopping"}, {}};
    if (m_view.state != LineState::On)
        return {{exchange::OutcomeCode::LineFailed,
                 m_portName + ": " + (m_view.cause.empty() ? "the line is not open yet" : m_view.cause)},
                {}};
    // Axis 0 stands for the line itself and skips this test.
    if (axis && !found(axis))
        return {{exchange::OutcomeCode::LineFailed, m_portName + ": " + axisWords(axis) +
                                                        " was not found by the search (found: " + listOf(m_view.found) +
                                                        ")"},
                {}};
    m_jobs.push_back(job);
    m_wake.notify_all();
    m_jobDone.wait(lock, [&] { return job->done.has_value(); });
    return *job->done;
}

// The job already runs on the line's thread, so it calls search() directly. A search that finds
// nothing closes the line, and the cause left by lose() becomes the client's answer.
Served LineService::rescan()
{
    return run(0, [this](Line &, uint8_t) {
        search();
        const LineView now = view();
        if (now.state != LineState::On)
            return Served{{exchange::OutcomeCode::LineFailed, now.cause}, {}};
        return Served{{}, listOf(now.found)};
    });
}

void LineService::loop()
{
    auto reopenWait = m_config.reopenFirst;
    // The floor of 0.1 keeps the division away from zero and bounds the period at 10 s; a pollHz
    // of 4 gives 250 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(0.1, m_config.pollHz)));
    auto nextPoll = std::chrono::steady_clock::now();
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        // m_open is read and written on this thread alone, so it needs no lock.
        if (!m_open) {
            lock.unlock();
            const bool opened = openAndSearch();
            lock.lock();
            if (!opened) {
                // Clients waiting for an exchange learn at once that the line is down.
                for (const auto &job : m_jobs)
                    job->done = Served{{exchange::OutcomeCode::LineFailed, m_portName + ": " + m_view.cause}, {}};
                m_jobs.clear();
                m_jobDone.notify_all();
                // Only stopping cuts this wait short. With the default limits the waits are 250,
                // 500, 1000, 2000 and then 4000 ms, until an opening succeeds and resets them.
                m_wake.wait_for(lock, reopenWait, [this] { return m_stopping; });
                reopenWait = std::min(reopenWait * 2, m_config.reopenLongest);
                continue;
            }
            reopenWait = m_config.reopenFirst;
            nextPoll = std::chrono::steady_clock::now();
        }
        // The clients' exchanges first, one at a time, then the poll when it is due.
        while (!m_jobs.empty() && m_open && !m_stopping) {
            // The pointer is copied before the pop, so the job outlives its place in the queue.
            const std::shared_ptr<Job> job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            runJob(*job);
            lock.lock();
            // Clients share one condition variable, so all are woken and each looks at its own
            // job.
            m_jobDone.notify_all();
        }
        // After a loss the next pass reopens at once, since the back-off follows only a failed
        // attempt. Jobs still queued then run on the reopened line, or fail with its cause.
        if (m_stopping || !m_open)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPoll) {
            lock.unlock();
            pollAxes();
            lock.lock();
            // Counted from the due time, not from the end of the round: with a 250 ms period, a
            // round due at 0 that takes 100 ms is followed by one at 250. If it takes 400 ms, the
            // next comes at 650.
            nextPoll += period;
            // A round that ran longer than its period starts the next one a period after
            // it ended, rather than in a burst to catch up: the line stays free for the
            // clients' exchanges between rounds, and the server's load stays bounded. The
            // line's Status then says the rate the rounds come at.
            if (nextPoll < std::chrono::steady_clock::now())
                nextPoll = std::chrono::steady_clock::now() + period;
            continue;
        }
        m_wake.wait_until(lock, nextPoll, [this] { return m_stopping || !m_jobs.empty(); });
    }
    // Clients still waiting in run() would otherwise sleep for ever, as no thread is left to serve
    // them.
    for (const auto &job : m_jobs)
        job->done = Served{{exchange::OutcomeCode::LineFailed, m_portName + ": the server is stopping"}, {}};
    m_jobs.clear();
    m_jobDone.notify_all();
    lock.unlock();
    if (m_open)
        m_line.close();
    m_open = false;
}

bool LineService::openAndSearch()
{
    const exchange::PortChoice choice = exchange::ResolvePort(m_config.port);
    if (!choice.error.empty()) {
        const std::lock_guard lock(m_lock);
        m_view.state = LineState::Fault;
        m_view.cause = m_config.port + ": " + choice.error;
        return false;
    }
    const exchange::PortOpen opened = exchange::OpenPort(m_line, choice);
    if (!opened.ok()) {
        m_line.close();
        const std::lock_guard lock(m_lock);
        m_view.state = LineState::Fault;
        m_view.cause = "the port could not be opened: " + opened.cause;
        for (AxisReading &r : m_readings) {
            r.health = AxisReading::Health::LineLost;
            r.cause = m_portName + ": " + m_view.cause;
        }
        return false;
    }
    // Set before the search, because search() may call lose(), which clears it; the value returned
    // below then tells whether the line survived.
    m_open = true;
    m_echoChecked = {};
    m_resync = false;
    search();
    return m_open;
}

// Used both after opening and by rescan(). It ends either in On with at least one axis found, or
// in lose() with the port closed.
void LineService::search()
{
    {
        const std::lock_guard lock(m_lock);
        // While a rescan runs, run() turns new requests away because the state is not On.
        m_view.state = LineState::Init;
        m_view.cause.clear();
    }
    m_windows.forgetLinkError();
    const exchange::ScanOutcome outcome =
        exchange::ScanAsStart(m_line, networkOf(m_config.search), m_config.singleAxis, m_config.preset);
    m_network = m_line.networkMode != 0;
    // The echo of every axis is checked afresh after a search, also when the port stayed open.
    m_echoChecked = {};
    if (outcome.sendError) {
        lose("the line was lost: the probe of axis " + std::to_string(outcome.failedAxis) + " could not be sent (" +
             LinkErrorText(outcome.sendError) + ")");
        return;
    }
    std::vector<uint8_t> found = outcome.found;
    std::sort(found.begin(), found.end());
    if (found.empty()) {
        // Nothing to serve: the port is let go and opened again later, as after a lost
        // line (the controllers may be switched on after the server).
        lose("no controller answered the search");
        return;
    }
    const std::lock_guard lock(m_lock);
    m_view.found = found;
    m_view.state = LineState::On;
}

// Closes the port and marks each axis LineLost; loop() sees m_open false and opens again. It locks
// m_lock, so the caller must not hold it.
void LineService::lose(const std::string &cause)
{
    m_line.close();
    m_open = false;
    const std::lock_guard lock(m_lock);
    m_view.state = LineState::Fault;
    m_view.cause = cause;
    m_view.pollsPerSecond = 0;
    // Forgotten so that the time the line was down does not count as one long round in the rate.
    m_lastRound = {};
    // Starts at 1, since 0 is not an axis.
    for (std::size_t n = 1; n <= MaxAxis; ++n) {
        m_readings[n].health = AxisReading::Health::LineLost;
        m_readings[n].cause = m_portName + ": " + m_view.cause;
    }
    if (m_hook)
        for (const uint8_t n : m_served)
            m_hook(n, m_readings[n]);
}

// Clears the kept link error first, so that a code read afterwards belongs to the exchange that
// follows. Off a network, addressing is done only while the line has no active axis.
void LineService::address(uint8_t axis)
{
    m_windows.forgetLinkError();
    if (m_network)
        m_windows.address(axis);
    else if (!m_line.activeAxis)
        exchange::AddressLineAsItIs(m_line);
}

void LineService::runJob(Job &job)
{
    if (job.axis)
        address(job.axis);
    job.done = job.exchange(m_line, job.axis);
    // Read before the follow-up poll, which clears it through address().
    const uint8_t code = m_windows.linkErrorCode();
    if (m_open && PortGone(code)) {
        lose("the line was lost: " + m_windows.linkError());
        return;
    }
    // The job's result is already set, so a poll that fails here changes the axis's reading but
    // not the client's answer.
    if (m_open && job.axis && job.pollAfter && job.done->outcome.ok())
        pollAxis(job.axis);
}

void LineService::pollAxes()
{
    std::vector<uint8_t> axes;
    {
        // The axes are picked under the lock and polled without it, so clients can read and queue
        // during a round.
        const std::lock_guard lock(m_lock);
        for (const uint8_t n : m_served)
            if (found(n))
                axes.push_back(n);
            else if (m_readings[n].health != AxisReading::Health::Silent) {
                // Told to the hook only when the health changes, not at every round. A lost line
                // sets LineLost, so it is told again after reopening.
                m_readings[n].health = AxisReading::Health::Silent;
                m_readings[n].cause = m_portName + ": " + axisWords(n) +
                                      " was not found by the search (found: " + listOf(m_view.found) + ")";
                if (m_hook)
                    m_hook(n, m_readings[n]);
            }
        // Raised before the axes are polled, so their readings carry this round's number. A poll
        // made after a job carries the number of the latest round.
        ++m_view.polls;
        // The rate the rounds come at, smoothed over the last few.
        const auto now = std::chrono::steady_clock::now();
        if (m_lastRound != std::chrono::steady_clock::time_point{}) {
            const double rate = 1.0 / std::max(1e-6, std::chrono::duration<double>(now - m_lastRound).count());
            // The first measured rate is taken whole. After that a quarter of the new one is mixed
            // in: at 4.0, a round 500 ms after the last (rate 2) gives 3.5.
            m_view.pollsPerSecond = m_view.pollsPerSecond > 0 ? 0.75 * m_view.pollsPerSecond + 0.25 * rate : rate;
        }
        m_lastRound = now;
    }
    for (const uint8_t n : axes) {
        // An axis polled before may have lost the line; lose() has then already marked the rest.
        if (!m_open)
            return;
        pollAxis(n);
    }
}

// Builds one reading from up to three steps: the echo check, the two records, then status and
// motion. A failure makes the axis Silent and skips the later steps, while a code for a lost port
// is kept in `gone` and acted on at the end.
void LineService::pollAxis(uint8_t axis)
{
    address(axis);
    AxisReading r;
    const auto silent = [&](const std::string &why) {
        r.health = AxisReading::Health::Silent;
        r.cause = m_portName + ": " + axisWords(axis) + " " + why;
    };
    uint8_t gone = 0;
    // A controller with its echo on (after power-up or RT) puts the echo of each query in
    // front of its record: the first poll of an axis after the line opened checks it and
    // switches it off, as the scripting tools do.
    if (!m_echoChecked[axis]) {
        const exchange::AxisCheck check = exchange::ConfirmAxis(m_line);
        if (!check.answered) {
            // An axis that answers nothing or something else fails alone; only a port that
            // can no longer be read or written loses the line.
            const uint8_t code = check.sendError ? check.sendError : check.readError;
            if (PortGone(code))
                gone = code;
            r.health = AxisReading::Health::Silent;
            r.cause = m_portName + ": " + exchange::AxisCheckOutcome(check, axisWords(axis)).words;
        } else {
            m_echoChecked[axis] = true;
        }
    }
    // Tested again instead of using an else, so that an axis that has just passed the check is
    // polled in the same round.
    if (m_echoChecked[axis]) {
        const exchange::PollOutcome poll = exchange::PollOnce(m_line, {}, m_resync);
        // Carried over to the next poll on this line, whichever axis that is.
        m_resync = poll.resync;
        r.health = AxisReading::Health::Ok;
        for (const auto &[name, read] : {std::pair{"TP", &poll.position}, std::pair{"TF", &poll.followingError}}) {
            if (read->state == exchange::RecordState::Ok && read->value)
                continue;
            // Looked at for both records, even when the first has already made the axis Silent;
            // the cause keeps the words of the first failure.
            if (PortGone(read->code))
                gone = read->code;
            if (r.health == AxisReading::Health::Ok) {
                if (read->state == exchange::RecordState::Ok)
                    silent(std::string("answered ") + name + " with no number: " + exchange::Shown(read->record));
                else
                    silent(std::string("did not answer ") + name + " (" +
                           exchange::PollEffectOf(name[1] == 'P' ? exchange::Record::Position
                                                                 : exchange::Record::FollowingError,
                                                  read->state)
                               .info +
                           (read->code ? ", " + LinkErrorText(read->code) : std::string()) + ")");
            }
        }
        if (r.health == AxisReading::Health::Ok) {
            // Health is still Ok only if both records held a number, so both values can be read
            // here.
            r.position = *poll.position.value;
            r.followingError = *poll.followingError.value;
            const exchange::StatusRead status = exchange::ReadStatus(m_line);
            const exchange::MotionRead motion =
                status.ok() ? exchange::ReadMotion(m_line) : exchange::MotionRead{status};
            // The read to quote on failure: the status if that failed, otherwise the last one
            // ReadMotion() made.
            const exchange::NumberRead &failed = status.ok() ? motion.last : status;
            if (motion.ok()) {
                r.status = *status.value;
                r.moving = !motion.atTarget(m_config.motion);
            } else {
                if (PortGone(failed.code))
                    gone = failed.code;
                silent("did not tell its state: " + exchange::ReadFailureText(failed));
            }
        }
        if (r.health != AxisReading::Health::Ok)
            m_echoChecked[axis] = false;  // checked again at its next poll
    }
    // Catches a port failure that reached the windows but none of the results above.
    if (!gone && PortGone(m_windows.linkErrorCode()))
        gone = m_windows.linkErrorCode();
    // The reading is dropped here, since lose() has stored LineLost for this axis too.
    if (gone) {
        lose("the line was lost: " + LinkErrorText(gone));
        return;
    }
    setReading(axis, std::move(r));
}

// Stores the reading and tells the hook under one hold of the lock. The hook gets a reference to
// the stored entry, which later polls overwrite, so it has to copy what it keeps.
void LineService::setReading(uint8_t axis, AxisReading reading)
{
    // The moment the axis's record (position, following error, status) is whole.
    reading.at = std::chrono::steady_clock::now();
    reading.wallAt = std::chrono::system_clock::now();
    const std::lock_guard lock(m_lock);
    reading.poll = m_view.polls;
    m_readings[axis] = reading;
    if (m_hook)
        m_hook(axis, m_readings[axis]);
}

}  // namespace served
