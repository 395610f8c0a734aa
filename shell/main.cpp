// The Veltra operator program.
#include "link/SerialDriver.h"
#include "shell/Startup.h"
#include "ui/Dialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltra Controller");
    // The program ends from the start screen's Quit or when the main window closes,
    // never merely because no window happens to be visible.
    QApplication::setQuitOnLastWindowClosed(false);
    LoadPortNames();
    ui::InstallDriverHooks();

    CreateWindows();
    ShowWindowsAtStart();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
