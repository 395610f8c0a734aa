// The serial driver over ser2net on loopback against the paced 9600-baud device, as a
// ratio to the same exchange over the pty directly, measured in the same run.
//
//  TpRoundTrip/Pty:      "TP" CR out, the 16-byte record back, read by count, on the pty.
//  TpRoundTrip/Raw:      the same through ser2net's raw TCP port.
//  TpRoundTrip/Rfc2217:  the same through ser2net's telnet port with RFC 2217.
// Counter ratio_to_pty is the mean round trip divided by the pty's mean (target <= 1.05);
// ratio_line relates it to the line time of the 19 bytes, as bench_serial_driver does;
// broken counts exchanges whose reply was cut by a pause of more than 20 ms.
// Needs ser2net installed (scripts/setup); without it the network rows are skipped.
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "net/Ser2net.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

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

// A controller on a 9600-baud line (as in bench_serial_driver): it answers "TP" CR with
// the record, one byte time per byte, counted from when the request would have finished
// arriving on the line.
class PacedDevice
{
public:
    PacedDevice()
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
            const auto at = pending.find(Request);
            if (at == std::string::npos)
                continue;
            // The request's first byte may have come with earlier bytes (a probe of ours).
            pending.clear();
            const auto start = firstSeen + ByteTime * static_cast<long>(Request.size());
            for (std::size_t i = 0; i < Record.size(); ++i) {
                sleepUntil(start + ByteTime * static_cast<long>(i + 1));
                if (::write(m_master, &Record[i], 1) != 1)
                    return;
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    int m_stop = -1;
    std::string m_slavePath;
    std::thread m_thread;
};

enum Path { Pty, Raw, Rfc2217 };
double ptyMeanMs = 0;  // the baseline, from the Pty row that runs first

void TpRoundTrip(benchmark::State &state)
{
    const auto path = static_cast<Path>(state.range(0));
    PacedDevice device;
    std::unique_ptr<veltra::test::Ser2net> server;
    if (path == Pty) {
        PortNames[1] = device.slavePath();
    } else {
        if (veltra::test::Ser2net::program().empty()) {
            state.SkipWithError("ser2net is not installed");
            return;
        }
        server = std::make_unique<veltra::test::Ser2net>(device.slavePath());
        std::string error;
        if (!server->start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        PortNames[1] = path == Raw ? server->rawUrl() : server->rfc2217Url();
    }
    if (const uint8_t r = RS_init(1); r != rs::Ok || RS_setBuffer() != rs::Ok) {
        RS_close();
        state.SkipWithError(("the port did not open: code " + std::to_string(r)).c_str());
        return;
    }
    std::string record;
    // One exchange before timing: ser2net opens the device when the connection comes.
    RS_sendString(Request);
    RS_getString(record, 16);
    double totalMs = 0, worstMs = 0;
    int broken = 0, good = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        RS_clearInput();
        const uint8_t sent = RS_sendString(Request);
        const uint8_t got = RS_getString(record, 16);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1e3);
        if (sent != rs::Ok || got != rs::Ok || record != Record) {
            // A reply cut by a pause of more than 20 ms (a scheduler stall on a loaded
            // machine, in the device, in ser2net or here): counted, left out of the mean,
            // and the rest of it let through before the next exchange.
            ++broken;
            WaitMs(100);
            continue;
        }
        ++good;
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    RS_close();
    if (good == 0) {
        state.SkipWithError("no exchange came through");
        return;
    }
    const double mean = totalMs / good;
    if (path == Pty)
        ptyMeanMs = mean;
    if (ptyMeanMs > 0)
        state.counters["ratio_to_pty"] = mean / ptyMeanMs;
    state.counters["ratio_line"] = mean / LineTimeMs;
    state.counters["worst_ms"] = worstMs;
    state.counters["broken"] = broken;
}
BENCHMARK(TpRoundTrip)
    ->ArgName("path")
    ->Arg(Pty)
    ->Arg(Raw)
    ->Arg(Rfc2217)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
