// A controller on a 9600-baud line for the benchmarks: it answers "TP" CR with a
// position record, paced as the line would deliver it.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr nanoseconds ByteTime{1'041'667};  // 10 bits at 9600 baud
inline const std::string Request = "TP\r";
inline const std::string Record = "P:+0000001234\r\n\x03";
inline const double LineTimeMs = std::chrono::duration<double, std::milli>(ByteTime * 19).count();

inline void sleepUntil(Clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// A controller on a 9600-baud line. The pty itself moves bytes at once, so the device
// adds the line time: the request's three bytes would still be arriving for three byte
// times after it sees the first, and then each byte of the reply goes out one byte time
// after the one before, on absolute deadlines so that pacing errors do not add up.
class PacedDevice
{
public:
    explicit PacedDevice(bool answers = true) : m_answers(answers)
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "openpty");
        m_slavePath = name;
        for (const int fd : {m_master, m_slave}) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        m_stop = eventfd(0, 0);
        m_thread = std::thread([this] { run(); });
    }
    ~PacedDevice()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_stop, &one, sizeof one);
        m_thread.join();
        ::close(m_stop);
        ::close(m_slave);
        ::close(m_master);
    }
    PacedDevice(const PacedDevice &) = delete;
    PacedDevice &operator=(const PacedDevice &) = delete;
    const std::string &slavePath() const { return m_slavePath; }

private:
    void run()
    {
        std::string pending;
        Clock::time_point firstSeen{};
        for (;;) {
            pollfd p[2] = {{m_stop, POLLIN, 0}, {m_master, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[0].revents)
                return;
            if (!(p[1].revents & POLLIN))
                continue;
            char buf[64];
            const ssize_t k = ::read(m_master, buf, sizeof buf);
            if (k <= 0)
                return;
            if (pending.empty())
                firstSeen = Clock::now();
            pending.append(buf, static_cast<std::size_t>(k));
            if (pending.find(Request) == std::string::npos)
                continue;
            pending.clear();
            if (!m_answers)
                continue;
            const auto start = firstSeen + ByteTime * static_cast<long>(Request.size());
            for (std::size_t i = 0; i < Record.size(); ++i) {
                sleepUntil(start + ByteTime * static_cast<long>(i + 1));
                if (::write(m_master, &Record[i], 1) != 1)
                    return;
            }
        }
    }

    bool m_answers;
    int m_master = -1;
    int m_slave = -1;
    int m_stop = -1;
    std::string m_slavePath;
    std::thread m_thread;
};

}  // namespace bench
