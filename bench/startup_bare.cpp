// The yardstick for the program's start-up: a bare Qt 6 main window with a
// multi-document area, shown, to its first paint (see bench_startup.cpp).
#include "StartupProbe.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char *argv[])
{
    startup_probe::mainEntered();
    QApplication app(argc, argv);
    startup_probe::mark("qapplication");
    QMainWindow window;
    window.setCentralWidget(new QMdiArea(&window));
    window.resize(800, 600);
    startup_probe::mark("windows");
    startup_probe::FirstPaint probe(&window);
    window.show();
    startup_probe::mark("shown");
    return QApplication::exec();
}
