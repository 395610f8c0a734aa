// The serial driver over a pty against a device that paces its output at 9600 baud.
//
//  TpRoundTrip:  "TP" CR out, the 16-byte position record back, read by count. Reported
//                as a ratio to the line time of the 19 bytes (3 out, 16 back): 1.00 is
//                what the line allows, and anything the driver adds shows above it.
//  SilentByte:   a one-byte read that nothing answers, as a ratio to its 820 ms budget.
#include "link/SerialDriver.h"
#include "link/SharedState.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr nanoseconds ByteTime{1'041'667};  // 10 bits at 9600 baud
const std::string Request = "TP\r";
const std::string Record = "P:+0000001234\r\n\x03";
const double LineTimeMs = std::chrono::duration<double, std::milli>(ByteTime * 19).count();

void sleepUntil(Clock::time_point t)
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
    explicit PacedDevice(bool answers) : answers_(answers)
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "openpty");
        slavePath_ = name;
        for (const int fd : {master_, slave_}) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        stop_ = eventfd(0, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~PacedDevice()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
        ::close(slave_);
        ::close(master_);
    }
    const std::string &slavePath() const { return slavePath_; }

private:
    void run()
    {
        std::string pending;
        Clock::time_point firstSeen{};
        for (;;) {
            pollfd p[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[0].revents)
                return;
            if (!(p[1].revents & POLLIN))
                continue;
            char buf[64];
            const ssize_t k = ::read(master_, buf, sizeof buf);
            if (k <= 0)
                return;
            if (pending.empty())
                firstSeen = Clock::now();
            pending.append(buf, static_cast<std::size_t>(k));
            if (pending.find(Request) == std::string::npos)
                continue;
            pending.clear();
            if (!answers_)
                continue;
            const auto start = firstSeen + ByteTime * static_cast<long>(Request.size());
            for (std::size_t i = 0; i < Record.size(); ++i) {
                sleepUntil(start + ByteTime * static_cast<long>(i + 1));
                if (::write(master_, &Record[i], 1) != 1)
                    return;
            }
        }
    }

    bool answers_;
    int master_ = -1;
    int slave_ = -1;
    int stop_ = -1;
    std::string slavePath_;
    std::thread thread_;
};

// Opens the driver on the device's line as COM1 for the life of the object.
struct OpenLine {
    explicit OpenLine(const PacedDevice &device)
    {
        PortNames[1] = device.slavePath();
        ok = RS_init(1) == rs::Ok && RS_setBuffer() == rs::Ok;
    }
    ~OpenLine() { RS_close(); }
    bool ok = false;
};

void TpRoundTrip(benchmark::State &state)
{
    PacedDevice device(true);
    OpenLine line(device);
    if (!line.ok) {
        state.SkipWithError("the port did not open");
        return;
    }
    double totalMs = 0, worstMs = 0;
    std::string record;
    for (auto _ : state) {
        const auto start = Clock::now();
        RS_clearInput();
        const uint8_t sent = RS_sendString(Request);
        const uint8_t got = RS_getString(record, 16);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (sent != rs::Ok || got != rs::Ok || record != Record) {
            state.SkipWithError("wrong or missing reply");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio_mean"] = totalMs / n / LineTimeMs;
    state.counters["ratio_worst"] = worstMs / LineTimeMs;
    state.counters["line_ms"] = LineTimeMs;
}
BENCHMARK(TpRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void SilentByte(benchmark::State &state)
{
    PacedDevice device(false);
    OpenLine line(device);
    if (!line.ok) {
        state.SkipWithError("the port did not open");
        return;
    }
    double totalMs = 0, worstMs = 0;
    for (auto _ : state) {
        uint8_t b = 0;
        const auto start = Clock::now();
        const uint8_t r = RS_getChar(b);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (r != rs::GetCharTimeout) {
            state.SkipWithError("the silent line answered");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio_mean"] = totalMs / n / 820.0;
    state.counters["ratio_worst"] = worstMs / 820.0;
}
BENCHMARK(SilentByte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
