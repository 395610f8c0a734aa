// The controller simulator served over a pseudo-terminal: a client opens the
// slave (or the stable link to it) exactly as it opens a serial port.
//
// The server owns a device model (sim/Model.h) behind one mutex, a thread that
// reads the pty master, feeds the model and writes its output paced at 9600 baud,
// and a log of what went over the line. Every public member is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "sim/Fault.h"
#include "sim/Memory.h"

namespace sim {

class Line;
struct Output;

struct Options {
    std::vector<int> axes{1};  // axes 1..MaxAxis on the line
    bool pacing = true;        // 9600 baud and a turnaround before replies; off: at once
    std::string memoryFile;    // permanent memory (UD/RT); empty: kept in memory only
    std::string logFile;       // every byte received and sent, with time stamps
    std::string linkPath;      // stable symlink to the slave; empty: none
    int turnaroundMs = 3;      // pause before a reply while pacing
};

class Server
{
public:
    explicit Server(Options o);
    ~Server();  // stops and removes the link
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool start(std::string *error = nullptr);
    void stop();
    bool running() const;   // started, not stopped, and the line has not vanished
    bool vanished() const;  // the Vanish fault closed the line

    const std::string &slavePath() const;  // /dev/pts/N
    const std::string &linkPath() const;   // the link made, or empty

    void setFault(Fault f, int axis = 0, bool on = true);  // axis 0 = every axis

    std::string received() const;                       // every byte received so far, in order
    std::vector<std::string> commands(int axis) const;  // lines (without CR) axis took while selected
    void clearLog();
    // True once every byte received has been processed and every reply sent. Bytes a
    // client has written but the kernel has not yet handed over to the pty master are
    // invisible here, so the state must hold for 40 ms of quiet ($VELTRA_SIM_SETTLE_MS
    // when set); when the caller knows how many bytes it has sent, waitReceived is exact.
    bool waitIdle(int timeoutMs);
    // True once `total` bytes have been received since start (or clearLog) and, as
    // for waitIdle, processed with every reply sent.
    bool waitReceived(std::size_t total, int timeoutMs);

    // Controller state, as of now. An axis not on the line throws std::out_of_range,
    // an unknown setting name std::invalid_argument.
    long position(int axis) const;
    long followingError(int axis) const;
    long setting(int axis, std::string_view mnemonic) const;  // SV SA DP DI DD DL SM
    std::string macro(int axis, int n) const;
    bool echo(int axis) const;
    bool motorOn(int axis) const;
    bool moving(int axis) const;
    bool stored(int axis) const;  // UD has been done since start
    void setMacro(int axis, int n, std::string text);

    // Problems met so far (corrupt memory file, failed UD write, log file), each once.
    std::vector<std::string> takeNotices();

private:
    struct Chunk {
        double due;  // seconds since start of the first byte's transmission
        std::string bytes;
    };
    double now() const;
    void serve();
    void enqueue(std::vector<Output> &outs, double t);
    void writeDue(double t);
    void logBytes(char dir, std::string_view bytes, double t);
    void flushTxLog();
    void closeFds();
    void advanceLocked() const;
    bool idleLocked() const;
    bool waitFor(std::size_t total, int settleMs, int timeoutMs);
    Line &line() const;

    Options m_opt;
    std::string m_slave, m_link;
    int m_master = -1, m_ownSlave = -1, m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stopping{false}, m_started{false}, m_vanished{false};

    mutable std::mutex m_mu;
    std::unique_ptr<Line> m_line;  // mutable state behind m_mu; advanced by const readers too
    std::vector<Chunk> m_queue;
    std::size_t m_queued = 0;
    bool m_inFlight = false, m_hangUp = false, m_blocked = false;
    std::vector<std::string> m_notices;
    std::FILE *m_log = nullptr;
    std::string m_txLog;
    double m_txLogAt = 0;
    std::chrono::steady_clock::time_point m_epoch;
    double m_lineFreeAt = 0;            // when the last queued byte has left the line
    double m_hangUpAt = -1;             // earliest time the vanishing line closes
    bool clientTookEverything() const;  // nothing waits unread in the slave's queue
    mutable std::vector<Output> m_pendingOut;
    std::vector<std::tuple<Fault, int, bool>> m_faultsBeforeStart;
};

}  // namespace sim
