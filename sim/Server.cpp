#include "sim/SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/Memory.h"
#include "sim/Model.h"

namespace sim {
namespace {

constexpr double ByteTime = 10.0 / 9600.0;   // start bit, 8 data bits, stop bit
constexpr std::size_t QueueCap = 64 * 1024;  // bytes waiting to go out; more are dropped

// Printable ASCII as it is, CR, LF and backslash as \r, \n and \\, any other byte as \xHH.
// veltractl --verbose writes the bytes of its line the same way (exchange::Shown in
// exchange/LineText.cpp), so that its log and this one read alike: change both
// together. The simulator depends on none of the program's folders, and veltractl on
// none but the program's, so the few lines are kept twice rather than shared.
std::string escapeForLog(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

Server::Server(Options o) : m_opt(std::move(o)) {}

Server::~Server()
{
    stop();
}

double Server::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_epoch).count();
}

Line &Server::line() const
{
    if (!m_line)
        throw std::logic_error("simulator not started");
    return *m_line;
}

bool Server::start(std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        closeFds();
        return false;
    };
    if (m_started)
        return fail("already started");
    if (m_opt.axes.empty())
        return fail("no axes");
    for (int a : m_opt.axes)
        if (a < 1 || a > MaxAxis)
            return fail("axis " + std::to_string(a) + " is not in 1.." + std::to_string(MaxAxis));

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail(errnoText("posix_openpt"));
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(errnoText("pty set-up"));
    m_slave = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Our own slave descriptor stays open for the server's life: without it the
    // master would see a hang-up each time a client closes the port.
    m_ownSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_ownSlave < 0)
        return fail(errnoText("open " + m_slave));
    termios t{};
    if (::tcgetattr(m_ownSlave, &t) != 0)
        return fail(errnoText("tcgetattr"));
    ::cfmakeraw(&t);  // no echo or CR/LF games by the line discipline before a client sets its own
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    if (::tcsetattr(m_ownSlave, TCSANOW, &t) != 0)
        return fail(errnoText("tcsetattr"));
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errnoText("pipe"));

    if (!m_opt.logFile.empty()) {
        m_log = std::fopen(m_opt.logFile.c_str(), "w");
        if (!m_log)
            return fail(errnoText("log file " + m_opt.logFile));
    }
    if (!m_opt.linkPath.empty()) {
        struct stat st {};
        if (::lstat(m_opt.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return fail(m_opt.linkPath + " exists and is not a link");
            ::unlink(m_opt.linkPath.c_str());  // a stale link of an earlier run
        }
        if (::symlink(name, m_opt.linkPath.c_str()) != 0)
            return fail(errnoText("link " + m_opt.linkPath));
        m_link = m_opt.linkPath;
    }

    Memory memory;
    std::string problem;
    if (!m_opt.memoryFile.empty() && !loadMemory(m_opt.memoryFile, memory, problem))
        m_notices.push_back("memory file ignored: " + problem);
    {
        std::lock_guard lock(m_mu);
        m_epoch = std::chrono::steady_clock::now();
        m_line = std::make_unique<Line>(m_opt.axes, std::move(memory), m_opt.memoryFile, 0.0);
        for (const auto &[f, axis, on] : m_faultsBeforeStart)
            m_line->setFault(f, axis, on);
        m_queue.clear();
        m_queued = 0;
        m_lineFreeAt = 0;
        m_hangUp = m_blocked = m_inFlight = false;
        m_hangUpAt = -1;
    }
    m_stopping = false;
    m_vanished = false;
    m_started = true;
    m_thread = std::thread(&Server::serve, this);
    return true;
}

void Server::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    std::lock_guard lock(m_mu);
    flushTxLog();
    closeFds();
    m_started = false;
}

void Server::closeFds()
{
    for (int *fd : {&m_master, &m_ownSlave, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!m_link.empty()) {
        // Remove the link only while it still points at our slave: another run may own it now.
        char target[256];
        ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_slave)
            ::unlink(m_link.c_str());
        m_link.clear();
    }
    if (m_log) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

bool Server::running() const
{
    return m_started && !m_stopping && !m_vanished;
}
bool Server::vanished() const
{
    return m_vanished;
}
const std::string &Server::slavePath() const
{
    return m_slave;
}
const std::string &Server::linkPath() const
{
    return m_link;
}

// --- the serving thread -----------------------------------------------------------

void Server::logBytes(char dir, std::string_view bytes, double t)
{
    if (!m_log || bytes.empty())
        return;
    if (dir == '>') {
        if (m_txLog.empty())
            m_txLogAt = t;
        m_txLog += bytes;
        if (m_txLog.size() >= 64)
            flushTxLog();
        return;
    }
    flushTxLog();
    std::fprintf(m_log, "%11.6f < %s\n", t, escapeForLog(bytes).c_str());
    std::fflush(m_log);
}

void Server::flushTxLog()
{
    if (!m_log || m_txLog.empty())
        return;
    std::fprintf(m_log, "%11.6f > %s\n", m_txLogAt, escapeForLog(m_txLog).c_str());
    std::fflush(m_log);
    m_txLog.clear();
}

void Server::enqueue(std::vector<Output> &outs, double t)
{
    for (Output &o : outs) {
        if (o.kind == Output::Kind::HangUp) {
            m_hangUp = true;
            continue;
        }
        if (m_queued >= QueueCap)
            continue;
        if (o.bytes.size() > QueueCap - m_queued)
            o.bytes.resize(QueueCap - m_queued);
        double due = t;
        if (m_opt.pacing) {
            // A byte is handed over when a real line would have delivered it: one byte
            // time after its start bit.
            double begin = t;
            if (o.kind == Output::Kind::Reply)
                begin += m_opt.turnaroundMs / 1000.0;
            begin = std::max(begin, m_lineFreeAt);
            due = begin + ByteTime;
            m_lineFreeAt = begin + static_cast<double>(o.bytes.size()) * ByteTime;
        }
        m_queued += o.bytes.size();
        m_queue.push_back({due, std::move(o.bytes)});
    }
    outs.clear();
}

void Server::writeDue(double t)
{
    m_blocked = false;
    while (!m_queue.empty()) {
        Chunk &c = m_queue.front();
        std::size_t n = c.bytes.size();
        if (m_opt.pacing) {
            if (t < c.due)
                return;
            // Bytes go out on absolute deadlines (one every ByteTime from the chunk's
            // start), so a late wake-up sends what is due and never drifts.
            n = std::min(n, static_cast<std::size_t>((t - c.due) / ByteTime) + 1);
        }
        ssize_t w = ::write(m_master, c.bytes.data(), n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            m_blocked = true;  // the client does not read: wait until the pty takes more
            return;
        }
        const auto sent = static_cast<std::size_t>(w);
        logBytes('>', std::string_view(c.bytes).substr(0, sent), t);
        c.bytes.erase(0, sent);
        c.due += static_cast<double>(sent) * ByteTime;
        m_queued -= sent;
        if (c.bytes.empty())
            m_queue.erase(m_queue.begin());
        if (sent < n) {
            m_blocked = true;
            return;
        }
    }
    flushTxLog();
}

void Server::advanceLocked() const
{
    if (!m_line || !m_started)
        return;
    m_line->advance(now(), m_pendingOut);
    if (!m_pendingOut.empty()) {
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(m_wake[1], &c, 1);
    }
}

bool Server::clientTookEverything() const
{
    int waiting = 0;
    return ioctl(m_ownSlave, FIONREAD, &waiting) == 0 && waiting == 0;
}

void Server::serve()
{
    char buf[4096];
    while (!m_stopping) {
        double wait = -1;  // seconds until something is due; -1: only input wakes us
        bool wantOut = false;
        {
            std::lock_guard lock(m_mu);
            const double t = now();
            if (!m_pendingOut.empty())
                enqueue(m_pendingOut, t);
            m_line->advance(t, m_pendingOut);
            enqueue(m_pendingOut, t);
            for (std::string &n : m_line->takeNotices())
                m_notices.push_back(std::move(n));
            writeDue(t);
            if (m_hangUp && m_queue.empty() && m_hangUpAt < 0)
                m_hangUpAt = t + 0.005;
            // The line vanishes: closing the master hangs up every slave descriptor and
            // flushes what the client has not read yet. So the hang-up waits until the
            // client has taken the last bytes (at least 5 ms after they went out, so that
            // none is still on its way into the slave's queue), or 2 s for a client that
            // does not read.
            if (m_hangUpAt >= 0 && t >= m_hangUpAt && (clientTookEverything() || t >= m_hangUpAt + 2.0)) {
                flushTxLog();
                ::close(m_master);
                ::close(m_ownSlave);
                m_master = m_ownSlave = -1;
                m_vanished = true;
                return;
            }
            if (m_blocked)
                wantOut = true;
            else if (!m_queue.empty())
                wait = std::max(0.0, m_queue.front().due - t);
            if (m_hangUpAt >= 0)
                wait = std::max(0.001, m_hangUpAt - t);
            if (m_line->needsTicks())
                wait = wait < 0 ? 0.001 : std::min(wait, 0.001);
        }
        pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {m_wake[0], POLLIN, 0}};
        wait = std::min(wait, 0.5);
        timespec ts{0, static_cast<long>(std::max(wait, 0.0) * 1e9)};
        int r = ::ppoll(fds, 2, wait >= 0 ? &ts : nullptr, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        if (fds[0].revents & POLLIN) {
            std::lock_guard lock(m_mu);
            m_inFlight = true;
            ssize_t n = ::read(m_master, buf, sizeof buf);
            const double t = now();
            if (n > 0) {
                const std::string_view in(buf, static_cast<std::size_t>(n));
                logBytes('<', in, t);
                m_line->receive(in, t, m_pendingOut);
                enqueue(m_pendingOut, t);
                writeDue(t);
            }
            m_inFlight = false;
        } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
            std::lock_guard lock(m_mu);
            m_notices.push_back("pty master failed; serving stopped");
            break;
        }
    }
}

bool Server::idleLocked() const
{
    int waiting = 0;
    return m_queue.empty() && m_pendingOut.empty() && !m_inFlight && m_hangUpAt < 0 &&
           (m_master < 0 || (::ioctl(m_master, FIONREAD, &waiting) == 0 && waiting == 0));
}

bool Server::waitFor(std::size_t total, int settleMs, int timeoutMs)
{
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<steady_clock::time_point> idleSince;
    for (;;) {
        bool idle;
        {
            std::lock_guard lock(m_mu);
            idle = m_line && (m_vanished || (idleLocked() && m_line->receivedTotal() >= total));
        }
        const auto t = steady_clock::now();
        if (!idle)
            idleSince.reset();
        else if (!idleSince)
            idleSince = t;
        if (idle && t - *idleSince >= std::chrono::milliseconds(settleMs))
            return true;
        if (t >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// How long the state must hold before waitIdle believes it: the kernel's hand-over of
// a client's last bytes to the pty master is normally done within a few milliseconds,
// 40 ms leave room for a busy machine. A suite run on a machine far slower than that
// (the instrumented builds, two tests at a time) sets VELTRA_SIM_SETTLE_MS.
static int settleMs()
{
    static const int ms = [] {
        const char *v = std::getenv("VELTRA_SIM_SETTLE_MS");
        const int n = v ? std::atoi(v) : 0;
        return n > 0 ? n : 40;
    }();
    return ms;
}

bool Server::waitIdle(int timeoutMs)
{
    return waitFor(0, settleMs(), timeoutMs);
}

bool Server::waitReceived(std::size_t total, int timeoutMs)
{
    return waitFor(total, 0, timeoutMs);
}

// --- faults, log and state ------------------------------------------------------------

void Server::setFault(Fault f, int axis, bool on)
{
    std::lock_guard lock(m_mu);
    if (m_line)
        m_line->setFault(f, axis, on);
    m_faultsBeforeStart.emplace_back(f, axis, on);
}

std::string Server::received() const
{
    std::lock_guard lock(m_mu);
    return line().received();
}

std::vector<std::string> Server::commands(int axis) const
{
    std::lock_guard lock(m_mu);
    return line().commands(axis);
}

void Server::clearLog()
{
    std::lock_guard lock(m_mu);
    line().clearLog();
}

long Server::position(int axis) const
{
    std::lock_guard lock(m_mu);
    advanceLocked();
    return line().position(axis);
}

long Server::followingError(int axis) const
{
    std::lock_guard lock(m_mu);
    advanceLocked();
    return line().followingError(axis);
}

long Server::setting(int axis, std::string_view mnemonic) const
{
    std::lock_guard lock(m_mu);
    return line().setting(axis, mnemonic);
}

std::string Server::macro(int axis, int n) const
{
    std::lock_guard lock(m_mu);
    return line().macro(axis, n);
}

bool Server::echo(int axis) const
{
    std::lock_guard lock(m_mu);
    return line().echo(axis);
}

bool Server::motorOn(int axis) const
{
    std::lock_guard lock(m_mu);
    advanceLocked();
    return line().motorOn(axis);
}

bool Server::moving(int axis) const
{
    std::lock_guard lock(m_mu);
    advanceLocked();
    return line().moving(axis);
}

bool Server::stored(int axis) const
{
    std::lock_guard lock(m_mu);
    return line().stored(axis);
}

void Server::setMacro(int axis, int n, std::string text)
{
    std::lock_guard lock(m_mu);
    line().setMacro(axis, n, std::move(text));
}

std::vector<std::string> Server::takeNotices()
{
    std::lock_guard lock(m_mu);
    if (m_line)
        for (std::string &n : m_line->takeNotices())
            m_notices.push_back(std::move(n));
    return std::exchange(m_notices, {});
}

}  // namespace sim
