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

#include "PacedDevice.h"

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

using namespace bench;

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
