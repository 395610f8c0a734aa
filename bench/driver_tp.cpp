// The driver's TP round trip on a port, as the command translator makes it for a query
// (input discarded, "TP" CR out, the reply line read to its LF), timed one by one: the
// yardstick for the Python module's Axis.command("TP") in bench/bench_python.py.
//   bench_driver_tp PORT COUNT   -> one line: the mean seconds per round trip
#include "exchange/Session.h"
#include "link/Line.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_driver_tp PORT COUNT\n");
        return 2;
    }
    const exchange::PortChoice port = exchange::ResolvePort(argv[1]);
    const long count = std::atol(argv[2]);
    if (!port.error.empty() || count < 1) {
        std::fprintf(stderr, "bench_driver_tp: %s\n", port.error.empty() ? "COUNT: 1 or more" : port.error.c_str());
        return 2;
    }
    Line line;
    if (const exchange::PortOpen opened = exchange::OpenPort(line, port); !opened.ok()) {
        std::fprintf(stderr, "bench_driver_tp: %s: %s\n", port.name.c_str(), opened.cause.c_str());
        return 3;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration total{};
    for (long n = 0; n < count; ++n) {
        const auto started = Clock::now();
        line.clearInput();
        std::string reply;
        if (line.sendString("TP\r") != rs::Ok || line.getStringLF(reply) != rs::Ok) {
            std::fprintf(stderr, "bench_driver_tp: round trip %ld failed\n", n + 1);
            return 3;
        }
        total += Clock::now() - started;
    }
    line.close();
    std::printf("%.9f\n", std::chrono::duration<double>(total).count() / static_cast<double>(count));
    return 0;
}
