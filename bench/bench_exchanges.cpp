// Exchanges of the program against the paced simulator, as ratios to what the line
// itself needs (10 bits a byte at 9600 baud):
//
//  TranslateQuery: a query ("TP") through translate, as the command line sends it:
//                  its bytes out, its reply line back.
//  Start16:        START scanning 16 axes, all present, with the default preset: every
//                  byte sent and received (echoes included), taken from the simulator's
//                  log, plus the pauses START prescribes (none: it waits only on replies).
//  WaitMsCpu:      the CPU a 1300 ms WaitMs costs (the pause after a reset).
#include "console/VeltraEditor.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "shell/Startup.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "sim/SimServer.h"
#include "support/PortNamesGuard.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include "WindowBench.h"
#include <QApplication>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double ByteSeconds = 10.0 / 9600.0;

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The paced simulator as COM1 with a log of every byte, so that the bytes on the line
// can be counted afterwards.
struct LoggedLine {
    PortNamesGuard names;
    std::string log = "/tmp/veltra-bench-" + std::to_string(getpid()) + ".log";
    sim::Server server;
    bool ok = false;

    explicit LoggedLine(std::vector<int> axes) : server(options(std::move(axes), log))
    {
        ok = server.start();
        PortNames[1] = server.slavePath();
    }
    ~LoggedLine()
    {
        RS_close();
        server.stop();
        std::remove(log.c_str());
    }
    static sim::Options options(std::vector<int> axes, const std::string &log)
    {
        sim::Options o;
        o.axes = std::move(axes);
        o.logFile = log;
        return o;
    }

    // The bytes the log shows in both directions from byte offset `from` of the log on;
    // `from` moves to the end of the log.
    std::size_t lineBytes(std::streamoff &from)
    {
        server.waitIdle(5000);
        std::ifstream in(log, std::ios::binary);
        in.seekg(from);
        std::size_t bytes = 0;
        std::string text;
        while (std::getline(in, text)) {
            // "   0.412733 < \x010TB\r": time, direction, then the escaped bytes.
            const std::size_t dir = text.find_first_of("<>");
            if (dir == std::string::npos || dir + 2 > text.size())
                continue;
            for (std::size_t i = dir + 2; i < text.size(); ++i, ++bytes)
                if (text[i] == '\\')
                    i += text[i + 1] == 'x' ? 3 : 1;
        }
        in.clear();
        in.seekg(0, std::ios::end);
        from = in.tellg();
        return bytes;
    }
};

void BM_TranslateQuery(benchmark::State &state)
{
    WindowHarness windows;
    LoggedLine line({1});
    if (!line.ok || RS_init(1) != rs::Ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    AxisConnected[1] = 1;
    Frm_editor->RG_axis->setItemIndex(0);
    translate(ProgramLine(), "EF");
    line.server.waitIdle(3000);
    RS_clearInput();
    std::streamoff offset = 0;
    line.lineBytes(offset);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        translate(ProgramLine(), "TP");
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double bytesPerQuery = double(line.lineBytes(offset)) / double(state.iterations());
    const double lineSeconds = bytesPerQuery * ByteSeconds;
    state.counters["bytes"] = bytesPerQuery;
    state.counters["line_ms"] = lineSeconds * 1000;
    state.counters["ratio_to_line"] = seconds / double(state.iterations()) / lineSeconds;
}
BENCHMARK(BM_TranslateQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void BM_Start16(benchmark::State &state)
{
    std::vector<int> all(16);
    std::iota(all.begin(), all.end(), 1);
    double ratio = 0, worst = 0, lineMs = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WindowHarness windows;
        LoggedLine line(all);
        if (!line.ok) {
            state.SkipWithError("the simulator did not start");
            return;
        }
        std::streamoff offset = 0;
        Frm_start->RG_StartOption->setItemIndex(2);  // scan 1..16
        Frm_start->RG_StageOption->setItemIndex(3);  // default preset
        state.ResumeTiming();
        const auto t0 = Clock::now();
        Frm_start->Btn_start->click();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        const std::size_t bytes = line.lineBytes(offset);
        if (!Frm_main->isVisible() || ActiveAxis != 1 || !windows.boxes().empty()) {
            state.SkipWithError("START did not find the 16 axes");
            return;
        }
        lineMs = double(bytes) * ByteSeconds * 1000;
        const double r = seconds * 1000 / lineMs;
        ratio += r;
        worst = std::max(worst, r);
        ++runs;
        state.ResumeTiming();
    }
    state.counters["line_ms"] = lineMs;
    state.counters["ratio_to_line"] = ratio / runs;
    state.counters["ratio_worst"] = worst;
}
BENCHMARK(BM_Start16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_WaitMsCpu(benchmark::State &state)
{
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        WaitMs(1300);
        cpu += threadCpuSeconds() - c0;
    }
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["cpu_percent"] = 100.0 * cpu / (1.3 * double(state.iterations()));
}
BENCHMARK(BM_WaitMsCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    return bench::RunWithWindows(argc, argv);
}
