// Shared by the two start-up probes: catches the first paint of a window and reports,
// on the descriptor named by $VELTRA_BENCH_FD, the resident memory at that moment and
// the milliseconds since main() of each phase the probe marked; then the process ends.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace startup_probe {

inline std::chrono::steady_clock::time_point &mainEntered()
{
    static std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
    return t;
}

inline std::vector<std::pair<std::string, double>> &phases()
{
    static std::vector<std::pair<std::string, double>> p;
    return p;
}

inline void mark(const char *phase)
{
    phases().emplace_back(
        phase, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mainEntered()).count());
}

inline long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Reports once the first paint of the window has been handled. Qt paints a window in
// one pass, every widget of it, and flushes it; the zero timer set at the first widget's
// paint event runs after that pass.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            m_seen = true;
            QTimer::singleShot(0, [] { report(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void report()
    {
        mark("painted");
        std::string line = "rss_kb " + std::to_string(residentKb());
        for (const auto &[name, ms] : phases())
            line += " " + name + " " + std::to_string(ms);
        line += "\n";
        const char *fd = std::getenv("VELTRA_BENCH_FD");
        const int out = fd ? std::atoi(fd) : 1;
        (void)!write(out, line.data(), line.size());
        // For profiling: $VELTRA_BENCH_SMAPS names a file that gets the memory map at the paint.
        if (const char *smaps = std::getenv("VELTRA_BENCH_SMAPS")) {
            if (FILE *in = std::fopen("/proc/self/smaps", "r")) {
                if (FILE *copy = std::fopen(smaps, "w")) {
                    char buf[4096];
                    std::size_t n = 0;
                    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                        std::fwrite(buf, 1, n, copy);
                    std::fclose(copy);
                }
                std::fclose(in);
            }
        }
        std::fflush(nullptr);
        _exit(0);
    }
    QWidget *m_window;
    bool m_seen = false;
};

}  // namespace startup_probe
