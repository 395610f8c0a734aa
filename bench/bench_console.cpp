// The position monitor against the paced simulator: how long one poll (TP and TF, two
// 16-byte records) takes compared with the time its bytes need on a 9600-baud line,
// how much CPU the program uses while the monitor polls at 4 Hz, and how much of that
// its display takes.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "shell/Startup.h"
#include "shell/VeltraMain.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include <QWindow>

#include "WindowBench.h"
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

// 10 bits a byte at 9600 baud.
constexpr double ByteSeconds = 10.0 / 9600.0;
// One poll: "TP\r" and "TF\r" out, two 16-byte records back.
constexpr int PollBytes = 3 + 16 + 3 + 16;

void BM_MonitorPoll(benchmark::State &state)
{
    bench::MonitorLine s;
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Frm_position->Timer1Timer();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(Frm_position->Lab_pos1->text());
    }
    if (Frm_position->Lab_info->text() != "ok")
        state.SkipWithError("the poll did not read its records");
    const double line = PollBytes * ByteSeconds;
    state.counters["line_ms"] = line * 1000;
    state.counters["ratio_to_line"] = seconds / double(state.iterations()) / line;
}
BENCHMARK(BM_MonitorPoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// CPU of the program's own (user-interface) thread; the simulator's thread is not the
// program and is left out.
void BM_MonitorCpuAt4Hz(benchmark::State &state)
{
    bench::MonitorLine s;
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    double percent = 0, idle = 0;
    int polls = 0;
    for (auto _ : state) {
        // The same windows with the poll off, for comparison.
        const double idle0 = bench::threadCpuSeconds();
        QTimer::singleShot(10000, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        idle = 100.0 * (bench::threadCpuSeconds() - idle0) / 10.0;

        QObject::connect(Frm_position->Timer1, &QTimer::timeout, [&polls] { ++polls; });
        const double cpu0 = bench::threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        Frm_position->Timer1->start();
        QTimer::singleShot(10000, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        Frm_position->Timer1->stop();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        percent = 100.0 * (bench::threadCpuSeconds() - cpu0) / wall;
    }
    state.counters["cpu_percent"] = percent;
    state.counters["idle_cpu_percent"] = idle;
    state.counters["polls"] = polls;
}
BENCHMARK(BM_MonitorCpuAt4Hz)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// What the monitor's display costs a poll, without the line and its wake-ups: both values
// changing (a moving motor), the state and the heartbeat, then the repaint. 240 polls.
void BM_MonitorDisplayPerPoll(benchmark::State &state)
{
    bench::MonitorLine s;
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    QCoreApplication::processEvents();
    double cpu = 0;
    int polls = 0;
    for (auto _ : state) {
        const double cpu0 = bench::threadCpuSeconds();
        for (int i = 0; i < 240; ++i, ++polls) {
            // The values as the monitor shows them: the fields of the records the controller sends.
            const QString position = QString::fromStdString(
                TFrm_position::ValueField(QString::asprintf("P:%+011d\r\n\x03", 1000 + 997 * polls).toStdString()));
            const QString lag = QString::fromStdString(
                TFrm_position::ValueField(QString::asprintf("F:%+011d\r\n\x03", -(3 + polls % 40)).toStdString()));
            Frm_position->Lab_info->setText("ok");
            Frm_position->Lab_pos1->setText(position);
            Frm_position->Lab_pos2->setText(lag);
            QPalette pal = Frm_position->Lab_counter->palette();
            pal.setColor(QPalette::Window, polls % 2 ? QColor(0xD0FFD0) : QColor(0xA0A0A0));
            Frm_position->Lab_counter->setPalette(pal);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        cpu += bench::threadCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms_per_poll"] = 1000.0 * cpu / polls;
    if (!Frm_main->windowHandle() || !Frm_main->windowHandle()->isExposed() || !Frm_position->Lab_pos1->isVisible())
        state.SkipWithError("the monitor was not on screen: nothing was painted");
}
BENCHMARK(BM_MonitorDisplayPerPoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    return bench::RunWithWindows(argc, argv);
}
