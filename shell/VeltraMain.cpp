/*
 * Builds the program's frame (tool bar, search note, window area, status rows, menus) and carries
 * out its buttons and menu items. The handlers that talk to the controller are guided by the
 * shared ComOpen, ComPort, ActiveAxis, AxisConnected and NetworkMode; after a search,
 * AxisConnected decides which status rows show and which axes an update asks. Handlers use the
 * other windows without testing their pointers, so those windows must exist before the operator
 * can reach the frame. The start screen is reached through the functions in startScreen, each
 * tested before use.
 */
#include "shell/VeltraMain.h"

#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPosition.h"
#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/ReplyTrim.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "ui/Caption.h"
#include "ui/Dialogs.h"
#include "ui/RadioGroup.h"
#include "ui/Settings.h"
#include "ui/StatusRow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

TFrm_main *Frm_main = nullptr;

const QColor TFrm_main::ToolBarColour(112, 112, 192);
const QColor TFrm_main::ToolBarBusyColour(255, 64, 64);

namespace {
// TabFocus lets the Tab key reach a button but keeps a mouse click from taking the focus away from
// where the operator is typing. The buttons stand in the row in the order of the calls.
QPushButton *toolButton(const QString &name, const QString &caption, bool enabled, QWidget *parent, QHBoxLayout *row)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setEnabled(enabled);
    b->setAccessibleName(ui::PlainCaption(caption));
    b->setFocusPolicy(Qt::TabFocus);
    row->addWidget(b);
    return b;
}
}  // namespace

TFrm_main::TFrm_main(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("Frm_main");
    setWindowTitle("Veltra");

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel1 = new QFrame(central);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Without this the panel would not fill itself with its Window colour, and a change by
    // setToolBarColour would not be seen.
    Panel1->setAutoFillBackground(true);
    setToolBarColour(ToolBarColour);
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(6, 4, 6, 4);
    Btn_editor = toolButton("Btn_editor", "&Editor", true, Panel1, bar);
    Btn_macro = toolButton("Btn_macro", "&Macro", true, Panel1, bar);
    Btn_ponline = toolButton("Btn_ponline", "&Position", true, Panel1, bar);
    Btn_status = toolButton("Btn_status", "&Status", false, Panel1, bar);
    Btn_file = toolButton("Btn_file", "Fi&le", true, Panel1, bar);
    Btn_macStop = toolButton("Btn_macStop", "Mac_S&top", true, Panel1, bar);
    Btn_macStop->setToolTip("Stop running macro");
    Btn_refall = toolButton("Btn_refall", "&Ref_ALL", false, Panel1, bar);
    Btn_help = toolButton("Btn_help", "&Help", true, Panel1, bar);
    Btn_update = toolButton("Btn_update", "&Update", true, Panel1, bar);
    Btn_update->setToolTip("update values in status bar");
    Btn_close = toolButton("Btn_close", "E &X I T", true, Panel1, bar);
    bar->addStretch(1);
    v->addWidget(Panel1);

    Panel_note = new QFrame(central);
    Panel_note->setObjectName("Panel_note");
    Panel_note->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *noteRow = new QHBoxLayout(Panel_note);
    Label1 = new QLabel("searching axes", Panel_note);
    Label1->setObjectName("Label1");
    QFont large = Label1->font();
    large.setPointSize(18);
    large.setBold(true);
    Label1->setFont(large);
    noteRow->addWidget(Label1);
    Panel_note->hide();
    v->addWidget(Panel_note);

    m_mdi = new QMdiArea(central);
    m_mdi->setObjectName("mdiArea");
    m_mdi->setAccessibleName("Windows");
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v->addWidget(m_mdi, 1);

    ui::StatusRow **rows[] = {&StatusBar1, &StatusBar2, &StatusBar3, &StatusBar4};
    static_assert(std::size(rows) == StatusRowAxes);
    for (int axis = 1; axis <= StatusRowAxes; ++axis) {
        // Eight panels: 0 holds the axis number, 1 to 6 the values that Btn_updateClick writes, 7
        // is spare. The captions below go by the same numbers, so a panel moved here has to move
        // in that method's table too.
        auto *row = new ui::StatusRow({20, 85, 85, 50, 50, 60, 60, 50}, central);
        row->setObjectName(QString("StatusBar%1").arg(axis));
        row->setAccessibleName(QString("Settings of axis %1").arg(axis));
        row->setPanelText(0, QString::number(axis));
        // What a screen reader says with each panel's text: the axis and the setting it mirrors.
        const char *settings[] = {"",       "velocity", "acceleration",      "p-term",
                                  "i-term", "d-term",   "integration limit", "spare"};
        row->setPanelCaption(0, "Axis");
        for (int p = 1; p < row->panelCount(); ++p)
            row->setPanelCaption(p, QString("Axis %1 %2").arg(axis).arg(settings[p]));
        row->setPanelAlignment(0, Qt::AlignHCenter);
        row->setPanelBevel(0, ui::StatusRow::Bevel::Raised);
        row->hide();
        row->setEnabled(false);
        v->addWidget(row);
        *rows[axis - 1] = row;
    }
    setCentralWidget(central);
    central->installEventFilter(this);

    File1 = menuBar()->addMenu("&File");
    File1->setObjectName("File1");
    mm_new = File1->addAction("&New");
    mm_fileopen = File1->addAction("&Open");
    mm_fileclose = File1->addAction("&Close");
    Communication1 = menuBar()->addMenu("&Communication");
    Communication1->setObjectName("Communication1");
    mm_init = Communication1->addAction("&Open RS232");
    mm_close = Communication1->addAction("&Close RS232");
    Initialization1 = menuBar()->addMenu("&Initialization");
    Initialization1->setObjectName("Initialization1");
    FindAxes1 = Initialization1->addAction("&Search Axes");
    Options1 = menuBar()->addMenu("&Options");
    Options1->setObjectName("Options1");
    Settodefault1 = Options1->addAction("Set to &default");
    Makeitpermanent1 = Options1->addAction("Make it &permanent");
    mm_Windows = menuBar()->addMenu("CLOSE");
    mm_Windows->setObjectName("mm_Windows");
    // Owned by the frame and not by the menu: fillWindowMenu clears the menu each time, which
    // would delete an action that the menu owns.
    xx1 = new QAction("Close &Window", this);
    const std::pair<QAction *, const char *> names[] = {{mm_new, "mm_new"},
                                                        {mm_fileopen, "mm_fileopen"},
                                                        {mm_fileclose, "mm_fileclose"},
                                                        {mm_init, "mm_init"},
                                                        {mm_close, "mm_close"},
                                                        {FindAxes1, "FindAxes1"},
                                                        {Settodefault1, "Settodefault1"},
                                                        {Makeitpermanent1, "Makeitpermanent1"},
                                                        {xx1, "xx1"}};
    for (const auto &[action, name] : names)
        action->setObjectName(name);
    fillWindowMenu();
    connect(mm_Windows, &QMenu::aboutToShow, this, &TFrm_main::fillWindowMenu);

    connect(Btn_editor, &QPushButton::clicked, this, &TFrm_main::Btn_editorClick);
    connect(Btn_macro, &QPushButton::clicked, this, &TFrm_main::Btn_macroClick);
    connect(Btn_ponline, &QPushButton::clicked, this, &TFrm_main::Btn_ponlineClick);
    connect(Btn_file, &QPushButton::clicked, this, &TFrm_main::Btn_fileClick);
    connect(Btn_macStop, &QPushButton::clicked, this, &TFrm_main::Btn_macStopClick);
    connect(Btn_help, &QPushButton::clicked, this, &TFrm_main::Btn_helpClick);
    connect(Btn_update, &QPushButton::clicked, this, &TFrm_main::Btn_updateClick);
    connect(Btn_close, &QPushButton::clicked, this, &TFrm_main::Btn_closeClick);
    connect(mm_init, &QAction::triggered, this, &TFrm_main::mm_initClick);
    connect(mm_close, &QAction::triggered, this, &TFrm_main::mm_closeClick);
    connect(FindAxes1, &QAction::triggered, this, &TFrm_main::mm_searchAxes);
    connect(Settodefault1, &QAction::triggered, this, &TFrm_main::Settodefault1Click);
    connect(Makeitpermanent1, &QAction::triggered, this, &TFrm_main::Makeitpermanent1Click);
    connect(xx1, &QAction::triggered, this, &TFrm_main::mm_WindowsClick);

    // Keys beyond the captions, each doing exactly what its button does.
    auto press = [this](const QKeySequence &key, QPushButton *button) {
        connect(new QShortcut(key, this), &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    press(QKeySequence(Qt::Key_F5), Btn_update);
    press(QKeySequence(Qt::Key_F1), Btn_help);

    resize(1000, 720);
    // Puts the middle of the frame on the middle of the free screen area. With 1920 x 1080 free at
    // the origin, (959, 539) less (499, 359) gives a top left corner of (460, 180).
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // FormCreate: the frame starts minimized.
    setWindowState(Qt::WindowMinimized);
}

TFrm_main::~TFrm_main()
{
    // FormDestroy: the port never outlives the main window.
    RS_close();
}

// Null for an axis outside 1 to 4. ProgramWindows::setStatusPanel tests for that; the loops in
// this class stay within StatusRowAxes and do not.
ui::StatusRow *TFrm_main::statusRow(int axis) const
{
    switch (axis) {
    case 1: return StatusBar1;
    case 2: return StatusBar2;
    case 3: return StatusBar3;
    case 4: return StatusBar4;
    default: return nullptr;
    }
}

void TFrm_main::setToolBarColour(const QColor &colour)
{
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, colour);
    Panel1->setPalette(pal);
}

void TFrm_main::fillWindowMenu()
{
    // The window menu: "Close Window", then the child windows of the frame.
    mm_Windows->clear();
    mm_Windows->addAction(xx1);
    const auto windows = m_mdi->subWindowList();
    if (!windows.isEmpty())
        mm_Windows->addSeparator();
    int i = 1;
    for (QMdiSubWindow *w : windows) {
        QAction *a = mm_Windows->addAction(QString("&%1 %2").arg(i++).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        // With the sub-window as context the connection ends when that window is destroyed, so a
        // leftover menu entry cannot reach a deleted window.
        connect(a, &QAction::triggered, w, [this, w] {
            if (w->isMinimized())
                w->showNormal();
            m_mdi->setActiveSubWindow(w);
        });
    }
}

void TFrm_main::closeEvent(QCloseEvent *event)
{
    // The main window is the application's main window: closing it ends the program.
    event->accept();
    // InitApplication turns off quitting with the last window, so the program has to be ended
    // here. Merely hiding the frame, as Btn_closeClick does, does not come this way.
    QCoreApplication::quit();
}

bool TFrm_main::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        FormPaint();
    return QMainWindow::eventFilter(watched, event);
}

// Runs at each paint of the central widget, so a visible start screen comes back to the front; a
// hidden one stays hidden.
void TFrm_main::FormPaint()
{
    // Without an open port the operator's place is the start screen.
    if (!ComOpen && startScreen.raiseIfShown)
        startScreen.raiseIfShown();
}

// The window is restored before it is moved, so that the place applies to it at its normal size.
// left and top count within the window area: the editor goes to 230, 12 unless its place was
// remembered.
void TFrm_main::showChild(QWidget *child, int left, int top)
{
    child->showNormal();
    // The fixed first place, unless the window has been put back where it was last time.
    if (!child->property(ui::settings::PlacedProperty).toBool())
        child->move(left, top);
    child->raise();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child))
        m_mdi->setActiveSubWindow(sub);
}

void TFrm_main::Btn_editorClick()
{
    showChild(Frm_editor, 230, 12);
}

void TFrm_main::Btn_macroClick()
{
    showChild(Frm_macro, 30, 12);
}

void TFrm_main::Btn_ponlineClick()
{
    showChild(Frm_position, 1, 1);
}

void TFrm_main::Btn_fileClick()
{
    Frm_position->showMinimized();  // a minimized monitor leaves the line alone
    Frm_file->show();
    Frm_file->raise();
}

void TFrm_main::Btn_helpClick()
{
    Frm_help->show();
    Frm_help->raise();
    Frm_help->activateWindow();
}

void TFrm_main::Btn_macStopClick()
{
    // The macro manager's STOP, within reach while the macro manager is minimized.
    Frm_macro->Btn_stopClick();
}

// Leaves the frame, not the program: the frame is hidden and the start screen comes back. Nothing
// in this handler closes the port.
void TFrm_main::Btn_closeClick()
{
    Frm_position->showMinimized();
    Frm_macro->showMinimized();
    hide();
    if (startScreen.show)
        startScreen.show();
}

void TFrm_main::mm_WindowsClick()
{
    Btn_closeClick();
}

void TFrm_main::mm_initClick()
{
    if (ComOpen) {
        ui::MessageBox(ui::Icon::Error, "RS-232 Communication already open", ui::Buttons::Ok);
        return;
    }
    // 0 stands for no port chosen. A number already set is kept; otherwise the start screen's
    // choice counts, or COM1 when there is no function to ask.
    if (ComPort == 0)
        ComPort = startScreen.port ? startScreen.port() : 1;
    const exchange::PortOpen opened = exchange::OpenPort(ProgramLine(), ComPort);
    // There are two ways to fail. If the port itself did not open, the code, cause and holders go
    // into the message; if it opened but the result is still not ok, the message gives no reason.
    if (!opened.portOpened) {
        const QString why =
            QString::fromStdString(OpenFailureLine(ComPort, opened.code, opened.openCause, opened.holders));
        ui::MessageBox(ui::Icon::Error, "ERROR: RS232 Initialization failed\n" + why, ui::Buttons::Ok);
    } else if (!opened.ok()) {
        ui::MessageBox(ui::Icon::Error, "ERROR: RS232 Initialization failed", ui::Buttons::Ok);
    }
}

void TFrm_main::mm_closeClick()
{
    StopPollsAndClosePort(ProgramLine());
}

// Selects each connected axis that has a status row through the editor, sends it six queries and
// writes the answers into its panels, then shows the axis that was active before.
void TFrm_main::Btn_updateClick()
{
    struct Row {
        const char *query;
        char letter;
        int panel;
    };
    // The query, the letter shown before the value, and the panel. For TY, a trimmed reply with
    // 6000 after its two-character head shows as V=6000 in panel 1.
    static constexpr Row rows[] = {{"TY", 'V', 1}, {"TL", 'A', 2}, {"GP", 'p', 3},
                                   {"GI", 'i', 4}, {"GD", 'd', 5}, {"GL", 'L', 6}};
    // Read before the loop, because showing another axis in the editor changes the active one.
    const int remembered = ActiveAxis;
    // Comparing a count, rather than testing ComOpen, also notices a port that was closed and
    // opened again during a query. The early return skips the way back to the remembered axis too,
    // since selecting an axis can itself send.
    const unsigned closures = PortClosures(ProgramLine());
    for (int axis = 1; axis <= StatusRowAxes; ++axis) {
        if (!AxisConnected[axis])
            continue;
        Frm_editor->showAxis(axis);
        for (const Row &row : rows) {
            std::string r = TrimReply(translate(ProgramLine(), row.query));
            // The reply's two-character head becomes the letter and "="; a reply
            // trimmed to less than two characters has no head to replace.
            r = std::string{row.letter, '='} + (r.size() > 2 ? r.substr(2) : std::string());
            statusRow(axis)->setPanelText(row.panel, QString::fromLatin1(r.data(), static_cast<int>(r.size())));
            if (PortClosures(ProgramLine()) != closures)
                return;  // the operator closed the port on a link error: nothing more to send or ask
        }
    }
    Frm_editor->showAxis(remembered);
    Frm_editor->focusCommandLine();
}

// No axis is chosen here, so the commands go to whichever axis the line is on, one at a time, with
// a look at the port after each.
void TFrm_main::Settodefault1Click()
{
    Frm_position->showMinimized();
    const unsigned closures = PortClosures(ProgramLine());
    for (const char *command : {"EF", "SV6000", "SA150000", "DP35", "DI0", "DD0", "DL2000", "LH", "LN", "BF"}) {
        translate(ProgramLine(), command);
        if (PortClosures(ProgramLine()) != closures)
            return;  // the operator closed the port on a link error: nothing more to send or ask
    }
    // Goes to the driver without translate, so the carriage return is written out. No reply is
    // read here; the controller gets 250 ms instead.
    RS_sendString("MD0\r");  // clears macro zero, the start-up macro
    WaitMs(250);
}

void TFrm_main::Makeitpermanent1Click()
{
    translate(ProgramLine(), "UD");
    setToolBarColour(ToolBarBusyColour);
    // Painted at once, so that the busy colour is on screen before the wait begins.
    ui::PaintNow(this);
    // The controller writes its flash memory now; it takes no commands meanwhile.
    WaitMs(1300);
    setToolBarColour(ToolBarColour);
}

QString ProbeProgressText(int n, bool answered)
{
    return answered ? QString("found Veltra at: %1").arg(n) : QString("searching device # %1").arg(n);
}

// Rows are hidden as well as shown, so an axis that a new search no longer finds loses its row. A
// connected axis 5 or higher has none.
void TFrm_main::showConnectedStatusRows()
{
    for (int axis = 1; axis <= StatusRowAxes; ++axis)
        statusRow(axis)->setVisible(AxisConnected[axis] != 0);
}

// Ends a search: selects the active axis, allows the axis choices in network mode only, and starts
// the monitor's polling once the axis is settled. Without an axis, or outside network mode, only
// the selection is skipped.
void TFrm_main::FinishSearch(const QString &caption)
{
    if (ActiveAxis != 0 && NetworkMode) {
        // The lowest axis found becomes active through the selector; when the selector
        // already shows it nothing is sent, and the line stays on the axis probed last.
        CheckAxis(ProgramLine(), ActiveAxis);
        Frm_editor->showAxis(ActiveAxis);
    }
    Frm_editor->setAxisChoiceEnabled(NetworkMode != 0);
    Frm_file->setAddressChoiceEnabled(NetworkMode != 0);
    Frm_position->startPoll();
    setWindowTitle(caption);
}

// Runs the search with the note in view, then brings rows, title and windows into line with what
// was found. The note is hidden again on every way out.
void TFrm_main::mm_searchAxes()
{
    if (!ComOpen) {
        ui::MessageBox(ui::Icon::Error, " no port available", ui::Buttons::Ok);
        Panel_note->hide();
        return;
    }
    Panel_note->show();
    // No events are handled until the search ends: lay the note out and paint it now,
    // with the rest of the window (the menu that started the search has just closed
    // over it).
    centralWidget()->layout()->activate();
    ui::PaintNow(this);

    const exchange::ScanOutcome scan =
        exchange::Scan(ProgramLine(), exchange::AxisSearchPlan(), [this](uint8_t n, bool answered) {
            Label1->setText(ProbeProgressText(n, answered));
            // repaint() draws at once; update() would wait for the event loop, which does not run
            // during the search.
            Label1->repaint();
        });
    // A send error ends the search before the status rows, title, axis choices and polling are
    // touched here.
    if (scan.sendError) {
        ui::MessageBox(ui::Icon::Warning, "Error while sending", ui::Buttons::Ok);
        Panel_note->hide();
        return;
    }
    // Units 1 and 3 found give the title " [unit_1] [unit_3]".
    QString caption;
    for (const uint8_t n : scan.found)
        caption += QString(" [unit_%1]").arg(n);
    showConnectedStatusRows();
    // This does not end the method: after the message FinishSearch still sets the choices and
    // starts the polling.
    if (ActiveAxis == 0)
        ui::MessageBox(ui::Icon::Warning, "No Veltra Controller found", ui::Buttons::Ok);
    FinishSearch(caption);
    Panel_note->hide();
}
