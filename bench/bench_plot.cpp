// The position plot's cost: the program's CPU while the monitor polls at 4 Hz with the
// plot open and drawing, against the monitor alone; and the memory of the plot when its
// store has been filled past its bound several times over with the 10-minute window.
#include "console/VeltraEditor.h"
#include "console/VeltraPlot.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "shell/Startup.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include "WindowBench.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// CPU share of the user-interface thread over `seconds` of the event loop.
double cpuPercentFor(int seconds)
{
    const double cpu0 = bench::threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return 100.0 * (bench::threadCpuSeconds() - cpu0) / wall;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The monitor alone, then with the plot open: each 20 s, the motor moving back and
// forth so that every redraw has new values and the value axes rescale.
void BM_PlotCpuAt4Hz(benchmark::State &state)
{
    bench::MonitorLine s(true);
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    double alone = 0, withPlot = 0;
    std::size_t drawn = 0;
    for (auto _ : state) {
        QTimer mover;
        int leg = 0;
        QObject::connect(&mover, &QTimer::timeout, [&leg] {
            // Sent between two polls, as an operator's command would be.
            translate(ProgramLine(), ++leg % 2 ? "MR20000" : "MR-20000");
        });
        Frm_plot->hide();
        Frm_position->Timer1->start();
        mover.start(4000);
        // The windows were shown but not yet painted: their first paint is a cost once,
        // not of polling, and is left out as the plot's is below.
        cpuPercentFor(2);
        alone = cpuPercentFor(20);

        // Opening the plot loads its module, lays out and paints its charts the first
        // time: a cost once per opening, not of drawing. Measured from two seconds on.
        Frm_plot->showPlot();
        cpuPercentFor(2);
        const std::size_t before = Frm_plot->store().samples().size();
        withPlot = cpuPercentFor(20);
        drawn = Frm_plot->store().samples().size() - before;
        mover.stop();
        Frm_position->Timer1->stop();
    }
    // A read that fails (here: the simulator's thread held up past the 20 ms gap by the
    // machine) unticks the monitor's poll boxes, as it must, and the plot gets no more
    // samples: the figure would not be the plot's.
    if (drawn < 18 * 4) {
        const std::string why =
            "the poll stopped during the measurement: " + Frm_position->Lab_info->text().toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["cpu_percent_monitor_alone"] = alone;
    state.counters["cpu_percent_with_plot"] = withPlot;
    state.counters["cpu_percent_plot_adds"] = withPlot - alone;
    state.counters["samples_drawn"] = double(drawn);
}
BENCHMARK(BM_PlotCpuAt4Hz)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The store filled three times past its bound with the 10-minute window shown: the
// resident memory grows once to the ring's size and then stays.
void BM_PlotMemoryTenMinutes(benchmark::State &state)
{
    bench::MonitorLine s(true);
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    Frm_plot->showPlot();
    Frm_plot->CB_window->setCurrentIndex(3);
    Frm_plot->Btn_pause->click();  // fill without drawing every sample, then draw
    const std::string tp = "P:+0000012345\r\n\x03", tf = "F:-0000000107\r\n\x03";
    long first = 0, last = 0;
    const long start = residentKiB();
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < plot::SampleCapacity; ++i)
                Frm_plot->addRecords(static_cast<uint8_t>(1 + (i / 600) % 2), tp, tf);
            Frm_plot->Btn_pause->click();  // resume: draws the full window
            QCoreApplication::processEvents();
            Frm_plot->Btn_pause->click();
            (round == 0 ? first : last) = residentKiB();
        }
    }
    state.counters["rss_kib_growth_first_fill"] = double(first - start);
    state.counters["rss_kib_growth_after_third_fill"] = double(last - start);
    state.counters["samples_kept"] = double(Frm_plot->store().samples().size());
    state.counters["sample_ring_kib"] = double(plot::SampleCapacity * sizeof(plot::Sample)) / 1024.0;
}
BENCHMARK(BM_PlotMemoryTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What drawing one sample costs the user-interface thread, measured without the line:
// a minute of samples at 4 Hz (240) added one by one with the plot shown, each drawn and
// painted before the next. Free of the wake-up costs of a real poll, so it shows the
// plot's own share steadily: at 4 Hz it is 0.4 % of one core per millisecond here. The
// samples are those of the CPU benchmark's motor: moves of 20 000 counts back and forth
// every 4 s (a ramp up, a run, a ramp down and a rest), the following error with the speed.
void BM_PlotDrawPerSample(benchmark::State &state)
{
    bench::MonitorLine s(true);
    if (!s.ok) {
        state.SkipWithError("the simulated line did not open");
        return;
    }
    Frm_plot->showPlot();
    Frm_plot->Btn_clear->click();
    QCoreApplication::processEvents();
    double cpu = 0;
    int drawn = 0;
    for (auto _ : state) {
        const double cpu0 = bench::threadCpuSeconds();
        long position = 0;
        for (int i = 0; i < 240; ++i) {
            const auto value = [](const char *kind, long v) {
                char record[32];
                std::snprintf(record, sizeof record, "%s:%+011ld\r\n\x03", kind, v);
                return std::string(record);
            };
            // Speed over one 16-sample cycle, in fifteenths of the move: a ramp up, a run,
            // a ramp down, then rest; every other cycle backwards.
            static const int ramp[16] = {1, 2, 3, 3, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            const long speed = (i / 16 % 2 ? -1 : 1) * 20000L * ramp[i % 16] / 15;
            position += speed;
            Frm_plot->addRecords(1, value("P", position), value("F", speed / 40));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            ++drawn;
        }
        cpu += bench::threadCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms_per_sample"] = 1000.0 * cpu / drawn;
}
BENCHMARK(BM_PlotDrawPerSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    return bench::RunWithWindows(argc, argv);
}
