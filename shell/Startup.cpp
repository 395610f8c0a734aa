#include "shell/Startup.h"

#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraLog.h"
#include "console/VeltraPlot.h"
#include "console/VeltraPosition.h"
#include "core/LineLog.h"
#include "exchange/Session.h"
#include "link/LinkWindows.h"
#include "link/PortTable.h"
#include "link/SerialDriver.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "shell/PortsDialog.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "ui/Dialogs.h"
#include "ui/LineText.h"
#include "ui/Settings.h"
#include "ui/StatusRow.h"
#include "ui/Style.h"
#include "ui/WindowRole.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The port of a link error and its cause in words, for the operator beside the driver's
// text ("ERROR[sendstring]:writefile"): which port, and what became of it.
QString LinkErrorPortLine(uint8_t code)
{
    QString where = QString("COM%1").arg(ComPort);
    if (ComPort >= 1 && ComPort <= PortCount && !PortNames[ComPort].empty())
        where += " (" + ui::FromLine(PortNames[ComPort]) + ")";
    if (exchange::PortHungUp(ProgramLine()))
        return where + ": the far end hung up (the device or adapter was unplugged or switched off); "
                       "START opens the port again";
    switch (code & 0x0F) {
    case 1:
    case 2: return where + ": the port refused the transfer";
    case 3: return where + ": no reply in time (the controller did not answer)";
    case 4: return where + ": only part of the bytes went through";
    default: return where;
    }
}

// The command path's view of the windows.
class ProgramWindows final : public LinkWindows
{
public:
    void setStatusPanel(int axis, int panel, const std::string &text) override
    {
        if (ui::StatusRow *row = Frm_main->statusRow(axis))
            row->setPanelText(panel, ui::FromLine(text));
    }
    void linkErrorReported(uint8_t code) override { m_linkError = code; }
    bool askError(const std::string &text) override
    {
        QString shown = ui::FromLine(text);
        // The first question about a link error: the driver's words, then the port and the cause.
        if (const uint8_t code = std::exchange(m_linkError, uint8_t{0}); code != 0) {
            const qsizetype end = shown.indexOf('\n');
            shown.insert(end < 0 ? shown.size() : end, "\n" + LinkErrorPortLine(code));
        }
        return ui::MessageBox(ui::Icon::Error, shown, ui::Buttons::YesNo) == ui::Answer::Yes;
    }
    void warn(const std::string &text) override
    {
        ui::MessageBox(ui::Icon::Warning, ui::FromLine(text), ui::Buttons::Ok);
    }
    void addReportLine(const std::string &text) override { Frm_editor->addReportNow(ui::FromLine(text)); }
    void setAxisCaption(const std::string &caption) override { Frm_editor->setAxisCaption(ui::FromLine(caption)); }
    int axisSelectorItem() const override { return Frm_editor->shownAxis() - 1; }
    void setAxisSelectorItem(int index) override { Frm_editor->showAxis(index + 1); }
    void stopPolls() override
    {
        Frm_position->stopPoll();
        Frm_editor->stopReceiving();
    }
    void showStartScreen() override
    {
        Frm_main->hide();
        // The port is closed: the start screen says so, and its port list is open
        // to another choice, as after "Close COM".
        Frm_start->showPortClosed("not connected");
        Frm_start->show();
    }

private:
    uint8_t m_linkError = 0;  // the code of the link error whose question comes next
};

ProgramWindows programWindows;

}  // namespace

linelog::LineLog &ProgramLineLog()
{
    static linelog::LineLog log;
    return log;
}

void InitApplication()
{
    QApplication::setApplicationName("Veltra Controller");
    ui::InstallProgramStyle();
    ui::InstallWindowRoles();
    QApplication::setQuitOnLastWindowClosed(false);
    LoadPortTable();
    SetLineTap([](LineDirection direction, std::string_view bytes) { ProgramLineLog().take(direction, bytes); });
    // One pending event at a time, as the classic message pump did: the wait stays
    // in charge of the clock, the event loop only gets turns.
    SetPumpHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
    SetDriverBoxHook([](const std::string &text) {
        ui::MessageBox(ui::Icon::Warning, QString::fromStdString(text), ui::Buttons::Ok);
    });
    // Said once a run, when a save first fails or the look after start-up finds it would.
    ui::settings::SetProblemReporter([](const QString &problem) {
        ui::MessageBox(ui::Icon::Warning,
                       "Settings cannot be saved: " + problem +
                           "\nThe port assignments and the choices made now will not be remembered.",
                       ui::Buttons::Ok);
    });
}

namespace {

void createFrame()
{
    if (Frm_main)
        return;
    Frm_main = new TFrm_main;
    // The start screen may be made before or after the frame; it is looked up when used.
    Frm_main->startScreen = {[] {
                                 if (Frm_start)
                                     Frm_start->show();
                             },
                             [] {
                                 if (Frm_start && Frm_start->isVisible())
                                     Frm_start->raise();
                             },
                             [] { return Frm_start ? Frm_start->selectedPort() : uint8_t{1}; }};
}

void createStartScreen()
{
    if (!Frm_start) {
        Frm_start = new TFrm_start;
        ui::settings::RestorePlace(Frm_start);
    }
}

// The windows whose place and size are remembered (the start screen has its own turn).
std::vector<QWidget *> placedWindows()
{
    return {Frm_main, Frm_editor, Frm_position, Frm_macro, Frm_plot, Frm_file, Frm_help, Frm_log};
}

void createChildWindows()
{
    Frm_editor = new TFrm_editor;
    Frm_main->mdiArea()->addSubWindow(Frm_editor);
    Frm_position = new TFrm_position;
    Frm_main->mdiArea()->addSubWindow(Frm_position);
    Frm_macro = new TFrm_macro;
    Frm_main->mdiArea()->addSubWindow(Frm_macro);
    // The position plot: hidden until the operator asks for it, from the frame's
    // "Options" menu or the monitor's.
    Frm_plot = new TFrm_plot;
    Frm_main->mdiArea()->addSubWindow(Frm_plot);
    Frm_plot->hide();
    Frm_plot->connectSources(Frm_position);
    QAction *plot = Frm_main->Options1->addAction("Position p&lot");
    plot->setObjectName("mm_plot");
    plot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QObject::connect(plot, &QAction::triggered, Frm_plot, &TFrm_plot::showPlot);
    Frm_file = new TFrm_file;
    Frm_help = new TFrm_help;
    // The line log: a window of its own beside the frame, from the Communication menu.
    Frm_log = new TFrm_log(ProgramLineLog());
    QAction *log = Frm_main->Communication1->addAction("Line &log");
    log->setObjectName("mm_log");
    log->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    QObject::connect(log, &QAction::triggered, Frm_log, [] {
        Frm_log->show();
        Frm_log->raise();
        Frm_log->activateWindow();
    });
    // The windows that never touch the line stay usable while the file manager's copy
    // holds the operator's input away from the others.
    Frm_file->leaveUsableDuringCopy({Frm_plot, Frm_help});
    InstallLinkWindows(&programWindows);
}

// Builds the windows behind the start screen once the start screen has been painted,
// so that the operator sees it sooner. Any input before then builds them at once,
// before the input is handled, so that no control can reach a window not yet there.
class DeferredWindows : public QObject
{
public:
    DeferredWindows() { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            if (!m_scheduled && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == Frm_start) {
                m_scheduled = true;
                // Runs after the paint pass that this event belongs to has finished.
                QTimer::singleShot(0, this, &DeferredWindows::build);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::Close: build(); break;
        default: break;
        }
        return false;
    }

private:
    void build()
    {
        if (m_built)
            return;
        m_built = true;
        QCoreApplication::instance()->removeEventFilter(this);
        createFrame();
        createChildWindows();
        ShowWindowsAtStart();
        // Whether the settings can be kept: said now rather than lost unseen at the end.
        QTimer::singleShot(0, [] { ui::settings::CheckSaving(); });
        deleteLater();
    }

    bool m_scheduled = false;
    bool m_built = false;
};

}  // namespace

void CreateWindows()
{
    createFrame();
    createStartScreen();
    createChildWindows();
}

void ShowStartScreenThenCreateWindows()
{
    createStartScreen();
    new DeferredWindows;
    Frm_start->show();
}

void ShowWindowsAtStart()
{
    for (QWidget *w : placedWindows())
        ui::settings::RestorePlace(w);
    Frm_main->showMinimized();
    Frm_editor->show();
    Frm_position->showMinimized();
    Frm_macro->showMinimized();
    Frm_start->show();
    // In front of the frame, which is created after it: without a window manager a
    // minimized window stays on screen, and a window created later lies on top.
    Frm_start->raise();
    Frm_start->activateWindow();
}

void DestroyWindows()
{
    if (Frm_main) {
        for (QWidget *w : placedWindows())
            ui::settings::RememberPlace(w);
    }
    if (Frm_start)
        ui::settings::RememberPlace(Frm_start);
    // No box at the end (the program may be ending on a signal): standard error says it.
    if (!ui::settings::Save(false))
        std::fprintf(stderr, "veltra: %s\n", qPrintable(ui::settings::SaveProblem()));
    InstallLinkWindows(nullptr);
    delete Frm_log;
    Frm_log = nullptr;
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
    Frm_plot = nullptr;
}
