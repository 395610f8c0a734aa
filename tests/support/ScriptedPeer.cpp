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
timespec timeLeft(Clock::time_point deadline)
{
    const auto ns = std::max<Clock::rep>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count());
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
    : ScriptedPeer(pty.master(), [&pty] { pty.vanish(); }, std::move(script))
{
}

ScriptedPeer::ScriptedPeer(int fd, std::function<void()> closeLine, std::vector<PeerStep> script)
    : fd_(fd), closeLine_(std::move(closeLine)), script_(std::move(script)), finished_(script_.size())
{
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // The peer must never block on a full line: it has to notice the stop request.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(stopFd_);
}

std::string ScriptedPeer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

bool ScriptedPeer::waitReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool ScriptedPeer::waitDone(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done_; });
}

Clock::time_point ScriptedPeer::finishedAt(std::size_t step) const
{
    std::lock_guard lock(mutex_);
    return finished_.at(step);
}

bool ScriptedPeer::serveUntil(Clock::time_point deadline, const std::function<bool()> &until)
{
    for (;;) {
        if (until && until())
            return true;
        if (!until && Clock::now() >= deadline)
            return true;
        pollfd p[2] = {{stopFd_, POLLIN, 0}, {lineReadable_ ? fd_ : -1, POLLIN, 0}};
        const timespec left = timeLeft(deadline);
        const int r = ppoll(p, 2, until ? nullptr : &left, nullptr);
        if (r < 0 && errno != EINTR)
            return false;
        if (p[0].revents)
            return false;
        if (p[1].revents) {
            char buf[4096];
            const ssize_t k = ::read(fd_, buf, sizeof buf);
            if (k > 0) {
                std::lock_guard lock(mutex_);
                received_.append(buf, static_cast<std::size_t>(k));
                changed_.notify_all();
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                lineReadable_ = false;  // nobody holds the other end; stop listening
            }
        }
    }
}

bool ScriptedPeer::writeAll(const char *data, std::size_t n, Clock::time_point &lastWrite)
{
    std::size_t sent = 0;
    while (sent < n) {
        lastWrite = Clock::now();
        const ssize_t k = ::write(fd_, data + sent, n - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR)
            return true;  // the line is gone; the script carries on without it
        pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLOUT, 0}};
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
    for (std::size_t i = 0; i < script_.size(); ++i) {
        const PeerStep &step = script_[i];
        const auto start = Clock::now() + step.after;
        if (!serveUntil(start))
            return;
        Clock::time_point mark = Clock::now();
        switch (step.kind) {
        case PeerStep::Kind::Send:
            if (!lineOpen_)
                break;
            if (step.perByte.count() == 0) {
                if (!writeAll(step.bytes.data(), step.bytes.size(), mark))
                    return;
                break;
            }
            for (std::size_t k = 0; k < step.bytes.size(); ++k) {
                if (!serveUntil(start + step.perByte * static_cast<long>(k + 1)) ||
                    !writeAll(step.bytes.data() + k, 1, mark))
                    return;
            }
            break;
        case PeerStep::Kind::Expect: {
            const auto seen = [&] {
                std::lock_guard lock(mutex_);
                const auto at = received_.find(step.bytes, matched);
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
            if (lineOpen_)
                closeLine_();
            lineOpen_ = false;
            lineReadable_ = false;
            break;
        }
        std::lock_guard lock(mutex_);
        finished_[i] = mark;
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    serveUntil(Clock::time_point::max(), [] { return false; });
}

}  // namespace veltra::test
