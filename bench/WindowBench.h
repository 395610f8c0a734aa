// What the benchmarks of the windows share: the program's windows with the paced
// simulator as COM1 and axis 1 active, the CPU time of the user-interface thread, and
// a main that runs the benchmarks inside a Qt application.
#pragma once

#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "shell/Startup.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace bench {

// The windows, the paced simulator as COM1 and axis 1 active with its echo off (and its
// motor on when asked); the position monitor shown with its poll stopped.
struct MonitorLine {
    WindowHarness windows;
    SimLine line{{1}, true};
    bool ok = false;
    explicit MonitorLine(bool motorOn = false)
    {
        if (!line.open())
            return;
        AxisConnected[1] = 1;
        Frm_editor->RG_axis->setItemIndex(0);
        translate(ProgramLine(), "EF");
        if (motorOn)
            translate(ProgramLine(), "MN");
        line->waitIdle(3000);
        RS_clearInput();
        Frm_position->showNormal();
        Frm_position->Timer1->stop();
        ok = ActiveAxis == 1;
    }
};

// CPU time the calling thread has used so far, in seconds.
inline double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the benchmarks in a Qt application, off screen unless a platform is given.
inline int RunWithWindows(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    InitApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
