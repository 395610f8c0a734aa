// The Veltra operator program.
#include "link/SharedState.h"
#include "shell/Startup.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

void printHelp()
{
    std::printf("Usage: veltra [--help | --version]\n"
                "The operator program for Veltra DC-motor motion controllers on one RS-232 line.\n"
                "Port, start option and parameter preset are chosen on the start screen.\n"
                "\n"
                "Environment:\n");
    for (int n = 1; n <= PortCount; ++n)
        std::printf("  VELTRA_COM%d   the device behind COM%d (default /dev/ttyS%d)\n", n, n, n - 1);
    std::printf("\n"
                "  --help       show this text and exit\n"
                "  --version    show the version and exit\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    // Answered before any window system is touched, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("veltra %s\n", VELTRA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        }
    }
    QApplication app(argc, argv);
    InitApplication();
    ShowStartScreenThenCreateWindows();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
