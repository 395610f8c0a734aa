// The operator program's start-up as main() does it, to the first paint of the start
// screen (see bench_startup.cpp).
#include "StartupProbe.h"

#include "shell/Startup.h"
#include "shell/VeltraStart.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    startup_probe::mainEntered();
    QApplication app(argc, argv);
    startup_probe::mark("qapplication");
    InitApplication();
    startup_probe::mark("init");
    ShowStartScreenThenCreateWindows();
    startup_probe::mark("shown");
    startup_probe::FirstPaint probe(Frm_start);
    return QApplication::exec();
}
