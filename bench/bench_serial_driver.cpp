// The serial driver over a pty against a device that paces its output at 9600 baud.
//
//  TpRoundTrip:  "TP" CR out, the 16-byte position record back, read by count. Reported
//                as a ratio to the line time of the 19 bytes (3 out, 16 back): 1.00 is
//                what the line allows, and anything the driver adds shows above it.
//  SilentByte:   a one-byte read that nothing answers, as a ratio to its 820 ms budget.
#include "link/SerialDriver.h"
#include "link/SharedState.h"

#include "PacedDevice.h"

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

using namespace bench;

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
