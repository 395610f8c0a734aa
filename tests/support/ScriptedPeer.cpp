/*
 * Plays a script against one end of a line from a thread of its own while recording what arrives.
 * run() takes the steps in order, and both its pauses and its Expect waits go through
 * serveUntil(), which keeps reading meanwhile, so input is collected even between sends. The
 * record, the step times and the done flag are shared with the test under m_mutex, and m_changed
 * wakes waiters after each change. An eventfd ends any wait early when the peer is destroyed.
 */
#include "support/ScriptedPeer.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltra::test {

namespace {
// Clamped at zero because ppoll refuses a negative timeout; 1.5 s left becomes 1 s and 500,000,000
// ns.
timespec timeLeft(Clock::time_point deadline)
{
    const auto ns =
        std::max<Clock::rep>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count());
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}
}  // namespace

PeerStep PeerStep::send(std::string bytes, std::chrono::milliseconds after)
{
    return PeerStep{Kind::Send, after, std::move(bytes), {}};
}

PeerStep PeerStep::paced(std::string bytes, std::chrono::nanoseconds perByte, std::chrono::milliseconds after)
{
    return PeerStep{Kind::Send, after, std::move(bytes), perByte};
}

PeerStep PeerStep::expect(std::string bytes)
{
    return PeerStep{Kind::Expect, {}, std::move(bytes), {}};
}

PeerStep PeerStep::vanish(std::chrono::milliseconds after)
{
    return PeerStep{Kind::Vanish, after, {}, {}};
}

ScriptedPeer::ScriptedPeer(PtyPair &pty, std::vector<PeerStep> script)
    : ScriptedPeer(
          pty.master(), [&pty] { pty.vanish(); }, std::move(script))
{}

ScriptedPeer::ScriptedPeer(int fd, std::function<void()> closeLine, std::vector<PeerStep> script)
    : m_fd(fd), m_closeLine(std::move(closeLine)), m_script(std::move(script)), m_finished(m_script.size())
{
    // Written once and never read back, so it stays readable and each later poll sees the stop as
    // well.
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // The peer must never block on a full line: it has to notice the stop request.
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Started last, since run() uses the stop descriptor and the members set above.
    m_thread = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_stopFd, &one, sizeof one);
    m_thread.join();
    ::close(m_stopFd);
}

std::string ScriptedPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ScriptedPeer::waitReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

bool ScriptedPeer::waitDone(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_done; });
}

Clock::time_point ScriptedPeer::finishedAt(std::size_t step) const
{
    std::lock_guard lock(m_mutex);
    return m_finished.at(step);
}

// Looks at the condition before polling, so bytes that came in during earlier steps can satisfy an
// Expect at once. With a condition the deadline is ignored and the poll has no timeout: the next
// bytes or the stop wake it for another look.
bool ScriptedPeer::serveUntil(Clock::time_point deadline, const std::function<bool()> &until)
{
    for (;;) {
        if (until && until())
            return true;
        if (!until && Clock::now() >= deadline)
            return true;
        // A descriptor of -1 makes poll skip the entry; a hung-up master left in the set would
        // wake it again at once and spin.
        pollfd p[2] = {{m_stopFd, POLLIN, 0}, {m_lineReadable ? m_fd : -1, POLLIN, 0}};
        const timespec left = timeLeft(deadline);
        const int r = ppoll(p, 2, until ? nullptr : &left, nullptr);
        if (r < 0 && errno != EINTR)
            return false;
        if (p[0].revents)
            return false;
        if (p[1].revents) {
            char buf[4096];
            const ssize_t k = ::read(m_fd, buf, sizeof buf);
            if (k > 0) {
                std::lock_guard lock(m_mutex);
                m_received.append(buf, static_cast<std::size_t>(k));
                m_changed.notify_all();
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                m_lineReadable = false;  // nobody holds the other end; stop listening
            }
        }
    }
}

bool ScriptedPeer::writeAll(const char *data, std::size_t n, Clock::time_point &lastWrite)
{
    std::size_t sent = 0;
    while (sent < n) {
        // Taken before each attempt, so after a full line it holds the time of the last try, not
        // the first.
        lastWrite = Clock::now();
        const ssize_t k = ::write(m_fd, data + sent, n - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR)
            return true;  // the line is gone; the script carries on without it
        pollfd p[2] = {{m_stopFd, POLLIN, 0}, {m_fd, POLLOUT, 0}};
        if (ppoll(p, 2, nullptr, nullptr) < 0 && errno != EINTR)
            return false;
        if (p[0].revents)
            return false;
    }
    return true;
}

void ScriptedPeer::run()
{
    std::size_t matched = 0;  // received bytes already consumed by Expect steps
    for (std::size_t i = 0; i < m_script.size(); ++i) {
        const PeerStep &step = m_script[i];
        const auto start = Clock::now() + step.after;
        if (!serveUntil(start))
            return;
        Clock::time_point mark = Clock::now();
        switch (step.kind) {
        case PeerStep::Kind::Send:
            if (!m_lineOpen)
                break;
            if (step.perByte.count() == 0) {
                if (!writeAll(step.bytes.data(), step.bytes.size(), mark))
                    return;
                break;
            }
            for (std::size_t k = 0; k < step.bytes.size(); ++k) {
                // Each deadline counts from start, so one late byte does not delay the rest: at 1
                // ms a byte, bytes 0, 1 and 2 are due 1, 2 and 3 ms after it.
                if (!serveUntil(start + step.perByte * static_cast<long>(k + 1)) ||
                    !writeAll(step.bytes.data() + k, 1, mark))
                    return;
            }
            break;
        case PeerStep::Kind::Expect: {
            const auto seen = [&] {
                std::lock_guard lock(m_mutex);
                // Searches from the end of the last match, so one request cannot serve two steps:
                // with "TB\rTB\r" received, expecting "TB\r" twice moves matched from 0 to 3 and
                // then to 6.
                const auto at = m_received.find(step.bytes, matched);
                if (at == std::string::npos)
                    return false;
                matched = at + step.bytes.size();
                return true;
            };
            if (!serveUntil(Clock::time_point::max(), seen))
                return;
            mark = Clock::now();
            break;
        }
        case PeerStep::Kind::Vanish:
            mark = Clock::now();
            if (m_lineOpen)
                m_closeLine();
            m_lineOpen = false;
            m_lineReadable = false;
            break;
        }
        std::lock_guard lock(m_mutex);
        m_finished[i] = mark;
        m_changed.notify_all();
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    // Keeps reading after the script, so late input is still recorded, until the destructor
    // signals the stop.
    serveUntil(Clock::time_point::max(), [] { return false; });
}

}  // namespace veltra::test
