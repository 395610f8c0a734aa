// The line log window's cost: the program's CPU with the position monitor polling at
// 4 Hz against the paced simulator, with the log window open against the same run with
// it closed (the log itself records in both), and the memory bound of the log's ring.
#include "console/VeltraLog.h"
#include "console/VeltraPosition.h"
#include "core/LineLog.h"
#include "shell/Startup.h"

#include "WindowBench.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// CPU of the user-interface thread, in percent of a core, over `seconds` of polling.
// The event loop for `ms`, unmeasured: showing or hiding the window settles first.
void settle(int ms)
{
    QTimer::singleShot(ms, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

double pollingCpuPercent(int seconds)
{
    const double cpu0 = bench::threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    Frm_position->Timer1->start();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    Frm_position->Timer1->stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return 100.0 * (bench::threadCpuSeconds() - cpu0) / wall;
}

// Closed and open in turns, so that a change in the machine's load falls on both alike.
void BM_LineLogWindowCpuAt4Hz(benchmark::State &state)
{
    bench::MonitorLine s;
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    constexpr int Rounds = 3;
    constexpr int Seconds = 8;
    double closed = 0, open = 0;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            // The first paint of a window just shown is not what an open window costs
            // while it stays open: each state settles before it is measured.
            Frm_log->hide();
            settle(1000);
            closed += pollingCpuPercent(Seconds);
            Frm_log->show();
            settle(1000);
            open += pollingCpuPercent(Seconds);
        }
    }
    if (Frm_position->Lab_info->text() != "ok" || Frm_log->Memo_log->blockCount() < 100)
        state.SkipWithError("the monitor did not poll, or the log window did not show it");
    closed /= Rounds;
    open /= Rounds;
    state.counters["cpu_percent_closed"] = closed;
    state.counters["cpu_percent_open"] = open;
    state.counters["window_cpu_percent"] = open - closed;
    state.counters["log_lines"] = Frm_log->Memo_log->blockCount();
}
BENCHMARK(BM_LineLogWindowCpuAt4Hz)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// What recording costs a poll in the driver's tap (two commands, two 16-byte records),
// without the line.
void BM_LineLogTakePerPoll(benchmark::State &state)
{
    linelog::LineLog log;
    for (auto _ : state) {
        log.take(LineDirection::Sent, "TP\r");
        for (const char c : std::string_view("P:+0000001234\r\n\x03"))
            log.take(LineDirection::Received, std::string_view(&c, 1));
        log.take(LineDirection::Sent, "TF\r");
        for (const char c : std::string_view("F:-0000000007\r\n\x03"))
            log.take(LineDirection::Received, std::string_view(&c, 1));
    }
    state.counters["ring_entries"] = linelog::LineLog::Capacity;
    state.counters["entry_bytes"] = sizeof(linelog::Entry);
    state.counters["ring_bytes"] = double(linelog::LineLog::Capacity * sizeof(linelog::Entry));
}
BENCHMARK(BM_LineLogTakePerPoll)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    return bench::RunWithWindows(argc, argv);
}
