// One line served to many clients: a thread of its own that owns the port, opens it (and
// opens it again with back-off when it is lost), runs START's search, polls every axis
// that a client serves at the configured rate, and runs the clients' exchanges one at a
// time between two polls. Clients read the last poll from here: any number of readers
// and subscribers add no byte on the line.
//
// Nothing here knows the control system above it: the device classes gather a client's
// request, hand the line thread an exchange of exchange/, and show the outcome.
#pragma once

#include "exchange/Motion.h"
#include "exchange/Outcome.h"
#include "exchange/Scan.h"
#include "link/Line.h"
#include "link/StagePresets.h"
#include "link/UnattendedWindows.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace served {

struct LineConfig {
    std::string port;  // COMn, a device path or a network URL, as the program names ports
    exchange::SearchKind search = exchange::SearchKind::Network4;
    uint8_t singleAxis = 1;  // the axis a single-axis search probes
    Preset preset = Preset::None;
    double pollHz = 4.0;    // polls of every served axis a second
    bool readOnly = false;  // the clients may only read: nothing that moves, stores or sends
    // What a move's end and the status word's bits are taken to be (property Motion).
    exchange::MotionSettings motion;
    // The first wait before the port is opened again after a failure; it doubles up to
    // the longest.
    std::chrono::milliseconds reopenFirst{250}, reopenLongest{4000};
};

enum class LineState { Init, On, Fault };

// What the last poll of an axis found.
struct AxisReading {
    enum class Health {
        Unknown,   // not polled yet
        Ok,        // the poll read both records, the status word and the motion
        Silent,    // the axis did not answer (or answered no record)
        LineLost,  // the line is not open
    };
    Health health = Health::Unknown;
    int32_t position = 0;
    int32_t followingError = 0;
    long status = 0;      // the controller's status word (TS)
    bool moving = false;  // a move runs: its profile (TD differs from TT), or the error has not settled (TE)
    std::string cause;    // why the axis is not Ok, in words
    uint64_t poll = 0;    // the number of the line's poll that made this reading
    std::chrono::steady_clock::time_point at{};
    std::chrono::system_clock::time_point wallAt{};  // the same moment, for the clients' time stamps
};

struct LineView {
    LineState state = LineState::Init;
    std::string portName;        // the port as a person reads it
    std::string cause;           // why the line is in FAULT, in words
    std::vector<uint8_t> found;  // the axes the last search found, ascending
    uint64_t polls = 0;
    // Rounds of the poll a second, as the last rounds came: below the configured rate when
    // the served axes take longer to poll than its period allows; 0 before two rounds.
    double pollsPerSecond = 0;
};

// What a client's exchange came to, with the text it returns.
struct Served {
    exchange::Outcome outcome;
    std::string text;
};

class LineService
{
public:
    explicit LineService(LineConfig config);
    ~LineService();
    LineService(const LineService &) = delete;
    LineService &operator=(const LineService &) = delete;

    // Starts the line's thread: open, search, poll.
    void start();
    // Ends the thread and closes the port.
    void stop();

    const LineConfig &config() const { return m_config; }
    LineView view() const;
    AxisReading reading(uint8_t axis) const;

    // An axis a client serves is polled from now on (while the search found it); each
    // poll of it is told to `onReading` on the line's thread, which must not block.
    using ReadingHook = std::function<void(uint8_t axis, const AxisReading &reading)>;
    void serveAxis(uint8_t axis);
    void leaveAxis(uint8_t axis);
    bool serves(uint8_t axis) const;
    void setReadingHook(ReadingHook hook);

    // Runs `exchange` on the line's thread between two polls, with `axis` addressed, and
    // waits for it. A line that is not open fails at once with its cause; so does an
    // axis the search did not find. `pollAfter`: the axis is polled at once after an
    // exchange that succeeded (a move), so that its state says MOVING when the client
    // gets the answer.
    using Exchange = std::function<Served(Line &line, uint8_t axis)>;
    Served run(uint8_t axis, Exchange exchange, bool pollAfter = false);
    // START's search again (the axes found are polled from then on).
    Served rescan();

    // A driver code that means the port itself is gone (a failed read or write), not an
    // axis that kept silent.
    static bool PortGone(uint8_t code);

private:
    struct Job {
        uint8_t axis = 0;  // 0: the line's own (a search)
        Exchange exchange;
        bool pollAfter = false;
        std::optional<Served> done;
    };

    void loop();
    bool openAndSearch();
    void search();
    void pollAxes();
    void pollAxis(uint8_t axis);
    void runJob(Job &job);
    void address(uint8_t axis);
    void lose(const std::string &cause);
    void setReading(uint8_t axis, AxisReading reading);
    bool found(uint8_t axis) const;

    const LineConfig m_config;
    Line m_line;
    UnattendedWindows m_windows{m_line};
    std::string m_portName;
    bool m_open = false;
    bool m_network = true;
    bool m_resync = false;
    std::array<bool, MaxAxis + 1> m_echoChecked{};        // the axes whose echo was checked since the line opened
    std::chrono::steady_clock::time_point m_lastRound{};  // when the last round of the poll began

    mutable std::mutex m_lock;  // guards what follows
    std::condition_variable m_wake;
    bool m_stopping = false;
    LineView m_view;
    std::array<AxisReading, MaxAxis + 1> m_readings{};
    std::set<uint8_t> m_served;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::condition_variable m_jobDone;
    ReadingHook m_hook;

    std::thread m_thread;
};

const char *LineStateName(LineState state);

}  // namespace served
