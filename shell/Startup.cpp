#include "shell/Startup.h"

#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPosition.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"

#include "link/SerialDriver.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QMdiArea>

void InitApplication()
{
    QApplication::setApplicationName("Veltra Controller");
    QApplication::setQuitOnLastWindowClosed(false);
    LoadPortNames();
    ui::InstallDriverHooks();
}

void CreateWindows()
{
    Frm_main = new TFrm_main;
    Frm_start = new TFrm_start;
    Frm_editor = new TFrm_editor;
    Frm_main->mdiArea()->addSubWindow(Frm_editor);
    Frm_position = new TFrm_position;
    Frm_main->mdiArea()->addSubWindow(Frm_position);
    Frm_macro = new TFrm_macro;
    Frm_main->mdiArea()->addSubWindow(Frm_macro);
    Frm_file = new TFrm_file;
    Frm_help = new TFrm_help;
}

void ShowWindowsAtStart()
{
    Frm_main->showMinimized();
    Frm_editor->show();
    Frm_position->showMinimized();
    Frm_macro->showMinimized();
    Frm_start->show();
}

void DestroyWindows()
{
    delete Frm_help;
    Frm_help = nullptr;
    delete Frm_file;
    Frm_file = nullptr;
    delete Frm_start;
    Frm_start = nullptr;
    // The child windows belong to the frame's window area and go with it.
    delete Frm_main;
    Frm_main = nullptr;
    Frm_editor = nullptr;
    Frm_position = nullptr;
    Frm_macro = nullptr;
}
