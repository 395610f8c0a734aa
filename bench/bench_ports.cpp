// The Ports dialog with 200 USB serial adapters: opening it (which lists them) and its
// Refresh, in wall time. The adapters are by-id links in a folder of the benchmark's own
// ($VELTRA_SERIAL_BY_ID), each leading to a pseudo-terminal, so that each is a device
// that is there; one of them has a very long name.
#include "shell/PortsDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr int Adapters = 200;

// The adapters' links, made once for every benchmark.
struct AdapterFolder {
    QTemporaryDir dir;
    std::vector<int> fds;
    AdapterFolder()
    {
        for (int i = 0; i < Adapters; ++i) {
            int master = -1, slave = -1;
            char name[64];
            if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
                break;
            fds.push_back(master);
            fds.push_back(slave);
            std::string link = "usb-FTDI_FT232R_USB_UART_A" + std::to_string(100000 + i) + "-if00-port0";
            if (i == 7)
                link = "usb-Acme_Industrial_Motion_Interface_Converter_With_A_Very_Long_Product_Name_Rev_"
                       "B_SN" +
                       std::string(80, '9') + "-if00-port0";
            (void)!::symlink(name, (dir.path().toStdString() + "/" + link).c_str());
        }
        ::setenv("VELTRA_SERIAL_BY_ID", dir.path().toLocal8Bit().constData(), 1);
    }
    ~AdapterFolder()
    {
        for (const int fd : fds)
            ::close(fd);
    }
};

AdapterFolder &adapters()
{
    static AdapterFolder folder;
    return folder;
}

void BM_PortsDialogOpen200(benchmark::State &state)
{
    adapters();
    int listed = 0;
    for (auto _ : state) {
        TFrm_ports dialog;
        listed = dialog.LV_devices->topLevelItemCount();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["listed"] = listed;
    if (listed < Adapters)
        state.SkipWithError("fewer adapters listed than made");
}
BENCHMARK(BM_PortsDialogOpen200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_PortsDialogRefresh200(benchmark::State &state)
{
    adapters();
    TFrm_ports dialog;
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        dialog.Btn_refresh->click();
        QApplication::processEvents();  // the list laid out and painted
    }
    state.counters["listed"] = dialog.LV_devices->topLevelItemCount();
}
BENCHMARK(BM_PortsDialogRefresh200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
