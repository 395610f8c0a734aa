// The Veltra operator program.
#include "core/LineLog.h"
#include "link/SharedState.h"
#include "shell/EndSignals.h"
#include "shell/Startup.h"
#include "ui/Dialogs.h"
#include "ui/Settings.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The list takes its length from PortCount. COM1 pairs with /dev/ttyS0 and COM4 with /dev/ttyS3,
// because the device number counts from 0.
void printHelp()
{
    std::printf("Usage: veltra [--help | --version] [--reset-settings] [--log FILE]\n"
                "The operator program for Veltra DC-motor motion controllers on one RS-232 line.\n"
                "Port, start option and parameter preset are chosen on the start screen and\n"
                "remembered for the next start.\n"
                "\n"
                "Environment:\n");
    for (int n = 1; n <= PortCount; ++n)
        std::printf("  VELTRA_COM%d   the device behind COM%d; wins over the Ports dialog (default /dev/ttyS%d)\n", n,
                    n, n - 1);
    std::printf("\n"
                "  --help            show this text and exit\n"
                "  --version         show the version and exit\n"
                "  --reset-settings  forget the remembered settings and start from the defaults\n"
                "  --log FILE        append every byte on the line to FILE from the start (Line log)\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    // Answered before any window system is touched, so that they work without a display.
    bool reset = false;
    const char *logFile = nullptr;
    // Arguments are taken left to right, so --version or --help ends the program as soon as it is
    // reached, whatever follows. A word that matches nothing here is passed over without a
    // message, which leaves Qt's own options, such as -platform, to QApplication.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("veltra %s\n", VELTRA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--reset-settings") == 0) {
            reset = true;
        } else if (std::strcmp(argv[i], "--log") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "veltra: --log needs a file name\n");
                return 2;
            }
            // The increment consumes the file name, so "--log --help" logs to a file called --help
            // and shows no help. With several --log options the last one wins.
            logFile = argv[++i];
        }
    }
    QApplication app(argc, argv);
    QuitOnEndSignals();
    // The settings file has to be named before Reset, which works on whatever file is in use.
    ui::settings::UseFile(ui::settings::DefaultFile());
    if (reset)
        ui::settings::Reset();
    QString logProblem;
    if (logFile) {
        std::string error;
        if (!ProgramLineLog().startFile(logFile, &error)) {
            // Started from a menu nobody reads standard error: the box says it once the
            // start screen is up, and the program runs with logging off.
            std::fprintf(stderr, "veltra: cannot log to %s: %s\n", logFile, error.c_str());
            logProblem = QString("Cannot log to %1: %2\nThe program runs with the line log's file off.")
                             .arg(QString::fromLocal8Bit(logFile), QString::fromStdString(error));
        }
    }
    InitApplication();
    ShowStartScreenThenCreateWindows();
    // The zero timer fires once exec runs the event loop, so the message box does not hold up the
    // start.
    if (!logProblem.isEmpty())
        QTimer::singleShot(0, [logProblem] { ui::MessageBox(ui::Icon::Error, logProblem, ui::Buttons::Ok); });
    const int result = QApplication::exec();
    // The windows go while app still exists, since Qt widgets must not outlive the QApplication.
    DestroyWindows();
    return result;
}
