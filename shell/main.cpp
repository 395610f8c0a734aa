// The Veltra operator program.
#include "shell/Startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    InitApplication();
    CreateWindows();
    ShowWindowsAtStart();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
