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
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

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
            translate(++leg % 2 ? "MR20000" : "MR-20000");
        });
        Frm_plot->hide();
        Frm_position->Timer1->start();
        mover.start(4000);
        alone = cpuPercentFor(20);

        Frm_plot->showPlot();
        const std::size_t before = Frm_plot->store().samples().size();
        withPlot = cpuPercentFor(20);
        drawn = Frm_plot->store().samples().size() - before;
        mover.stop();
        Frm_position->Timer1->stop();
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

}  // namespace

int main(int argc, char **argv)
{
    return bench::RunWithWindows(argc, argv);
}
