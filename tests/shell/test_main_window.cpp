// The main window's commands and the axis search, driven through the tool bar and
// the menu against the simulated controllers.
#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPosition.h"
#include "link/AxisSelect.h"
#include "link/StagePresets.h"
#include "macros/VeltraFile.h"
#include "macros/VeltraMacro.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/PortNamesGuard.h"
#include "support/ScriptedPeer.h"
#include "support/SimLine.h"
#include "support/StartLeaves.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>

using ui::Answer;
using Lines = std::vector<std::string>;

namespace {

// What a network START with no preset leaves when it has found `axes`: the line and
// the shared state (support/StartLeaves.h), then the rows, the selector and the title.
void connectFound(SimLine &line, std::initializer_list<int> axes)
{
    QVERIFY(ConnectAsStart(line, axes));
    QString caption = TFrm_start::CaptionStart;
    // The title names the axes in the order in which the search meets them, from high to low: {1,
    // 3} gives " [Ch_3] [Ch_1]" after the start caption.
    std::vector<int> down(axes);
    std::sort(down.begin(), down.end(), std::greater<>());
    for (int n : down)
        caption += QString(" [Ch_%1]").arg(n);
    Frm_main->showConnectedStatusRows();
    Frm_main->FinishSearch(caption);
    Frm_main->showMaximized();
    Frm_start->hide();
    // Leaves the line quiet, so that a clearLog() in the test cuts off whatever connecting has
    // sent.
    QVERIFY(line->waitIdle(3000));
}

// A caption as shown, without the '&' that marks its keyboard mnemonic.
QString plain(const QString &caption)
{
    return QString(caption).remove('&');
}

// Panel 0 holds the axis number and panel 7 is left out, so the list has the six values V, A, p,
// i, d and L. There are rows for axes 1 to 4 only.
QStringList rowTexts(int axis)
{
    QStringList t;
    for (int p = 1; p <= 6; ++p)
        t << Frm_main->statusRow(axis)->panelText(p);
    return t;
}

}  // namespace

// The tests share the global windows and the driver's state, so each one builds its own
// WindowHarness before it touches a window. The harness is declared ahead of the SimLine and is
// therefore destroyed after it.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void toolBarAndMenu();
    void updateShowsEachConnectedAxis();
    void updateWithoutConnectedRowsSendsNothing();
    void updateWithRepliesTooShortForAHead();
    void startAndUpdateAtLineSpeed();
    void setToDefault();
    void setToDefaultOnAnAxisWithoutARow();
    void makeItPermanent();
    void openAndCloseRs232();
    void openRs232Fails();
    void exitAndTheWindowMenu();
    void toolButtonsBringTheirWindows();
    void macStopStopsTheRunningMacro();
    void searchAxesFindsOneAndThree();
    void searchAxesFindsOnlySeven();
    void searchAxesWithoutPortOrController();
};

void MainWindowTest::toolBarAndMenu()
{
    WindowHarness windows;
    const struct {
        QPushButton *button;
        const char *caption;
        bool enabled;
    } buttons[] = {
        {Frm_main->Btn_editor, "Editor", true},    {Frm_main->Btn_macro, "Macro", true},
        {Frm_main->Btn_ponline, "Position", true}, {Frm_main->Btn_status, "Status", false},
        {Frm_main->Btn_file, "File", true},        {Frm_main->Btn_macStop, "Mac_Stop", true},
        {Frm_main->Btn_refall, "Ref_ALL", false},  {Frm_main->Btn_help, "Help", true},
        {Frm_main->Btn_update, "Update", true},    {Frm_main->Btn_close, "E X I T", true},
    };
    // Starts below zero so that a first button at x = 0 passes the comparison.
    int lastX = -1;
    for (const auto &b : buttons) {
        QCOMPARE(plain(b.button->text()), QString(b.caption));
        QCOMPARE(b.button->isEnabled(), b.enabled);
        QVERIFY2(b.button->x() > lastX, b.caption);  // left to right in this order
        lastX = b.button->x();
    }
    QCOMPARE(Frm_main->Btn_update->toolTip(), QString("update values in status bar"));
    QCOMPARE(Frm_main->Panel1->palette().color(QPalette::Window), QColor(112, 112, 192));
    QCOMPARE(Frm_main->Label1->text(), QString("searching axes"));
    // isVisibleTo() asks whether the panel would show together with the main window, so the answer
    // does not depend on the main window being on screen.
    QVERIFY(!Frm_main->Panel_note->isVisibleTo(Frm_main));

    const int widths[] = {20, 85, 85, 50, 50, 60, 60, 50};
    for (int axis = 1; axis <= 4; ++axis) {
        ui::StatusRow *row = Frm_main->statusRow(axis);
        QCOMPARE(row->panelCount(), 8);
        QCOMPARE(row->panelText(0), QString::number(axis));
        QVERIFY(!row->isEnabled());
        for (int p = 0; p < 8; ++p)
            QCOMPARE(row->panelWidth(p), widths[p]);
        // The layout index is compared with that of the row above; row 1 has none above it and is
        // skipped.
        if (axis > 1) {  // from top to bottom in axis order
            QLayout *rows = Frm_main->centralWidget()->layout();
            QVERIFY(rows->indexOf(row) > rows->indexOf(Frm_main->statusRow(axis - 1)));
        }
    }

    const QStringList menus = {"File", "Communication", "Initialization", "Options", "CLOSE"};
    QStringList shown;
    for (QAction *a : Frm_main->menuBar()->actions())
        shown << plain(a->text());
    QCOMPARE(shown, menus);
    QCOMPARE(plain(Frm_main->mm_init->text()), QString("Open RS232"));
    QCOMPARE(plain(Frm_main->mm_close->text()), QString("Close RS232"));
    QCOMPARE(plain(Frm_main->FindAxes1->text()), QString("Search Axes"));
    QCOMPARE(plain(Frm_main->Settodefault1->text()), QString("Set to default"));
    QCOMPARE(plain(Frm_main->Makeitpermanent1->text()), QString("Make it permanent"));
    QCOMPARE(plain(Frm_main->xx1->text()), QString("Close Window"));
    for (QAction *a : {Frm_main->mm_new, Frm_main->mm_fileopen, Frm_main->mm_fileclose, Frm_main->xx1})
        QVERIFY(a->shortcut().isEmpty());

    // The File menu items do nothing at all.
    Frm_main->mm_new->trigger();
    Frm_main->mm_fileopen->trigger();
    Frm_main->mm_fileclose->trigger();
    QVERIFY(Frm_main->isVisible());
    QVERIFY(windows.boxes().empty());
}

void MainWindowTest::updateShowsEachConnectedAxis()
{
    WindowHarness windows;
    SimLine line({1, 3});
    connectFound(line, {1, 3});
    // The group's items count from 0, so item 2 is axis 3. Making it active sends the settings
    // below to controller 3 alone, and controller 1 keeps the values it had, which is how the two
    // rows can be told apart.
    Frm_editor->RG_axis->setItemIndex(2);  // axis 3 active
    // Give the controllers values of their own: a sign, leading zeros and a zero value.
    RS_sendString("SV12345,SA250,DP7,DI0,DD300,DL2000\r");
    QVERIFY(line->waitIdle(3000));
    line->clearLog();

    Frm_main->Btn_update->click();
    const Lines queries{"TY", "TL", "GP", "GI", "GD", "GL"};
    QCOMPARE(line.commands(1), queries);
    QCOMPARE(line.commands(3), queries);
    // Update starts with axis 3 active, selects 1 for its queries, then 3 for the next ones. As 3
    // is also the axis to return to, no third selection follows.
    QCOMPARE(SelectionsOf(line.received()), (QList<int>{1, 3}));  // axis 1, then back to axis 3
    QCOMPARE(rowTexts(1), (QStringList{"V=6000", "A=150000", "p=35", "i=0", "d=0", "L=2000"}));
    QCOMPARE(rowTexts(3), (QStringList{"V=12345", "A=250", "p=7", "i=0", "d=300", "L=2000"}));
    QCOMPARE(int(ActiveAxis), 3);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 2);
    QVERIFY(windows.boxes().empty());
}

// Axis 7 is connected but has no status row, so Update has nothing to fill in. It must then leave
// the line alone altogether: even a selection would show in the log, and the active axis stays 7.
void MainWindowTest::updateWithoutConnectedRowsSendsNothing()
{
    WindowHarness windows;
    SimLine line({7});
    connectFound(line, {7});
    QCOMPARE(int(ActiveAxis), 7);
    line->clearLog();
    Frm_main->Btn_update->click();
    QCOMPARE(QString::fromStdString(line.received()), QString());
    QCOMPARE(int(ActiveAxis), 7);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 6);
}

void MainWindowTest::updateWithRepliesTooShortForAHead()
{
    // A device that answers with a bare "+0", or an empty line: after the trim there
    // are no two characters to replace, and the row shows the letter and "=" alone.
    using namespace veltra::test;
    WindowHarness windows;
    PtyPair pty;
    PortNamesGuard portNames;
    PortNames[1] = pty.slavePath();
    QVERIFY(RS_init(1) == rs::Ok);
    // No search has run in this test, so the axis is marked as connected by hand; without the mark
    // Update would pass it over.
    AxisConnected[1] = 1;
    // Selecting an axis sends 0x01 and then a digit that counts from 0, so axis 1 is '0'. The
    // literal is split in two because "\x010" would be read as the single character 0x10.
    std::vector<PeerStep> script{PeerStep::expect(std::string("\x01"
                                                              "0"))};
    const char *queries[] = {"TY", "TL", "GP", "GI", "GD", "GL"};
    const char *replies[] = {"+0\r\n", "\r\n", "-\r\n", "9\r\n", "+07\r\n", "L:+0000002000\r\n"};
    for (int i = 0; i < 6; ++i) {
        script.push_back(PeerStep::expect(std::string(queries[i]) + "\r"));
        script.push_back(PeerStep::send(replies[i]));
    }
    ScriptedPeer peer(pty, script);
    Frm_main->Btn_update->click();
    QVERIFY(peer.waitDone(std::chrono::milliseconds(3000)));
    // The replies match the panels one to one. "L:+0000002000" loses its head, sign and zeros and
    // becomes "L=2000"; "+0", "-", "9" and "+07" leave the letter and "=". The empty line is the
    // exception: the panel for TL shows the driver's text for it.
    QCOMPARE(rowTexts(1), (QStringList{"V=", "A=_getStringTerm void", "p=", "i=", "d=", "L=2000"}));
    QVERIFY(windows.boxes().empty());
    RS_close();
}

void MainWindowTest::startAndUpdateAtLineSpeed()
{
    // The whole road at 9600 baud, echoes and turnarounds included: START loads the
    // Tarsis preset into two controllers, and Update reads it back.
    WindowHarness windows;
    // The second argument turns on the timing of a real line.
    SimLine line({1, 2}, true);
    Frm_start->RG_StartOption->setItemIndex(1);
    Frm_start->RG_StageOption->setItemIndex(1);
    Frm_start->Btn_start->click();
    QCOMPARE(Frm_main->windowTitle(), TFrm_start::CaptionStart + " [Ch_2] [Ch_1]");
    QTest::qWait(200);  // no operator clicks faster than this
    Frm_main->Btn_update->click();
    for (int axis : {1, 2})
        QCOMPARE(rowTexts(axis), (QStringList{"V=150000", "A=1350000", "p=50", "i=20", "d=300", "L=2000"}));
    // Update has visited both axes and must end on the one that was active before it.
    QCOMPARE(int(ActiveAxis), 1);
    QVERIFY(windows.boxes().empty());
}

void MainWindowTest::setToDefault()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectFound(line, {1, 2});
    Frm_editor->RG_axis->setItemIndex(1);
    // Gives macro 0 some content, so that the empty macro checked further down is the work of the
    // MD0 that ends the sequence.
    line->setMacro(2, 0, "MR1000");
    QVERIFY(line->waitIdle(3000));
    line->clearLog();
    // The position window is brought up first because the command is expected to minimize it.
    Frm_main->Btn_ponline->click();
    QVERIFY(!Frm_position->isMinimized());

    QElapsedTimer clock;
    clock.start();
    Frm_main->Settodefault1->trigger();
    // The handler keeps the caller waiting while it works through the sequence. Only the lower
    // bound is checked, so a slow machine does not fail the test.
    QVERIFY(clock.elapsed() >= 250);
    QCOMPARE(line.commands(2),
             (Lines{"EF", "SV6000", "SA150000", "DP35", "DI0", "DD0", "DL2000", "LH", "LN", "BF", "MD0"}));
    QVERIFY(line.commands(1).empty());
    QCOMPARE(QString::fromStdString(line->macro(2, 0)), QString());
    QCOMPARE(line->setting(2, "DP"), 35L);
    // The log above holds no query, so the row is filled from the values that were sent and not
    // from a read-back. Row 1 stays blank: its axis was not addressed, and connecting does not
    // fill the rows.
    QCOMPARE(rowTexts(2), (QStringList{"V=6000", "A=150000", "p=35", "i=0", "d=0", "L=2000"}));
    QCOMPARE(rowTexts(1), (QStringList{"", "", "", "", "", ""}));
    QVERIFY(Frm_position->isMinimized());
}

// Axis 5 lies beyond the four rows. The controller must still get the full sequence of 11
// commands, while no row takes values that belong to another axis.
void MainWindowTest::setToDefaultOnAnAxisWithoutARow()
{
    WindowHarness windows;
    SimLine line({5});
    connectFound(line, {5});
    QCOMPARE(int(ActiveAxis), 5);
    line->clearLog();
    Frm_main->Settodefault1->trigger();
    QCOMPARE(line.commands(5).size(), std::size_t(11));
    for (int axis = 1; axis <= 4; ++axis)
        QCOMPARE(rowTexts(axis), (QStringList{"", "", "", "", "", ""}));
}

void MainWindowTest::makeItPermanent()
{
    WindowHarness windows;
    SimLine line({1});
    connectFound(line, {1});
    // Checked before the command, so that the flag found set afterwards can only come from it.
    QVERIFY(!line->stored(1));
    QElapsedTimer clock;
    clock.start();
    Frm_main->Makeitpermanent1->trigger();
    // Read before waitIdle(), so the time is that of the handler alone, which holds the program
    // for at least 1.3 seconds.
    QVERIFY(clock.elapsed() >= 1300);
    QVERIFY(line->waitIdle(3000));
    QVERIFY(line->stored(1));
    QCOMPARE(line.commands(1).back(), std::string("UD"));
    // Panel1 must be back in its normal colour, the one toolBarAndMenu() finds at the start, once
    // the command is over.
    QCOMPARE(Frm_main->Panel1->palette().color(QPalette::Window), QColor(112, 112, 192));
}

void MainWindowTest::openAndCloseRs232()
{
    WindowHarness windows;
    SimLine line({1});
    connectFound(line, {1});
    // Kept to show that a second "Open RS232" leaves the open port as it is and does not replace
    // it with a new handle.
    const int handle = PortHandle;

    Frm_main->mm_init->trigger();
    QCOMPARE(windows.boxTexts(), (QStringList{"RS-232 Communication already open"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QCOMPARE(PortHandle, handle);

    // Moves the mode off item 0, since a reset to the first item could not be noticed otherwise.
    Frm_editor->RG_mode->setItemIndex(1);
    Frm_main->mm_close->trigger();
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
    QVERIFY(!Frm_position->Timer1->isActive());
    QVERIFY(!Frm_editor->Timer1->isActive());
    QCOMPARE(Frm_editor->RG_mode->itemIndex(), 1);  // the mode stays as it was
    QCOMPARE(int(ActiveAxis), 1);                   // closing keeps the axis

    // Closing again with nothing open still stops both timers.
    Frm_position->Timer1->start();
    Frm_main->mm_close->trigger();
    QVERIFY(!Frm_position->Timer1->isActive());

    // Drops the "already open" box from above, so that the empty list below speaks for the new
    // opening alone.
    windows.clearBoxes();
    Frm_main->mm_init->trigger();
    QCOMPARE(ComOpen, uint8_t(1));
    QVERIFY(windows.boxes().empty());
}

void MainWindowTest::openRs232Fails()
{
    WindowHarness windows;
    // No port chosen yet: the start screen's list decides, here COM3.
    SimLine line({1});
    PortNames[3] = "/dev/veltra-no-such-port";
    // List items count from 0, so index 2 is COM3.
    Frm_start->CB_port->setCurrentIndex(2);
    Frm_main->mm_init->trigger();
    QCOMPARE(int(ComPort), 3);
    // Two boxes in this order: first the driver's own, then the main window's, which adds the COM
    // number, the name behind it and the reason.
    QCOMPARE(windows.boxTexts(),
             (QStringList{"ERROR: invalid handle",
                          "ERROR: RS232 Initialization failed\nCOM3 (/dev/veltra-no-such-port): no such device; not "
                          "plugged in, or the port is assigned to the wrong device (Ports on the start screen)"}));
    QCOMPARE(ComOpen, uint8_t(0));

    // Once chosen, the port stays: COM3 again although the list now says COM1.
    Frm_start->CB_port->setCurrentIndex(0);
    windows.clearBoxes();
    Frm_main->mm_init->trigger();
    // The choice outlives the failed attempt: ComPort was set to 3 by the first try, and the list
    // is no longer consulted.
    QCOMPARE(int(ComPort), 3);
    QCOMPARE(windows.boxes().size(), std::size_t(2));
}

void MainWindowTest::exitAndTheWindowMenu()
{
    WindowHarness windows;
    SimLine line({1});
    connectFound(line, {1});
    Frm_main->Btn_ponline->click();
    Frm_main->Btn_macro->click();
    // E X I T leaves the program running: it swaps the main window for the start screen and
    // minimizes the position and macro windows opened just above.
    Frm_main->Btn_close->click();
    QVERIFY(!Frm_main->isVisible());
    QVERIFY(Frm_start->isVisible());
    QVERIFY(Frm_position->isMinimized());
    QVERIFY(Frm_macro->isMinimized());
    QCOMPARE(ComOpen, uint8_t(1));  // the port stays open

    // Back in, then out through the window menu's "Close Window".
    Frm_start->RG_StartOption->setItemIndex(3);
    Frm_start->Btn_start->click();
    QVERIFY(Frm_main->isVisible());
    Frm_main->mm_Windows->popup(QPoint(0, 0));  // the menu fills itself when shown
    QStringList items;
    for (QAction *a : Frm_main->mm_Windows->actions())
        if (!a->isSeparator())
            items << plain(a->text());
    Frm_main->mm_Windows->hide();
    QCOMPARE(items.first(), QString("Close Window"));
    // The titles are looked for in the joined text, so neither the place of an item nor anything
    // the menu puts around its title matters.
    QVERIFY(items.join('|').contains("Veltra Command Editor"));
    QVERIFY(items.join('|').contains("Stage Position"));
    QVERIFY(items.join('|').contains("Veltra Macro Manager"));
    Frm_main->xx1->trigger();
    QVERIFY(!Frm_main->isVisible());
    QVERIFY(Frm_start->isVisible());
    QCOMPARE(ComOpen, uint8_t(1));
}

void MainWindowTest::toolButtonsBringTheirWindows()
{
    WindowHarness windows;
    Frm_main->showMaximized();
    // Starts from a minimized editor, so that the button has something to undo.
    Frm_editor->showMinimized();
    Frm_main->Btn_editor->click();
    QVERIFY(!Frm_editor->isMinimized());
    QCOMPARE(Frm_editor->pos(), QPoint(230, 12));
    // QCOMPARE wants the same type on both sides, hence the cast of the editor to the base class
    // that activeSubWindow() returns.
    QCOMPARE(Frm_main->mdiArea()->activeSubWindow(), static_cast<QMdiSubWindow *>(Frm_editor));
    Frm_main->Btn_macro->click();
    QVERIFY(!Frm_macro->isMinimized());
    QCOMPARE(Frm_macro->pos(), QPoint(30, 12));
    Frm_main->Btn_ponline->click();
    QVERIFY(!Frm_position->isMinimized());
    QCOMPARE(Frm_position->pos(), QPoint(1, 1));
    // The File button also minimizes the position window, which the step before has left open.
    Frm_main->Btn_file->click();
    QVERIFY(Frm_position->isMinimized());
    QVERIFY(Frm_file->isVisible());
    Frm_main->Btn_help->click();
    QVERIFY(Frm_help->isVisible());
    Frm_main->Btn_help->click();  // a second press only brings it forward
    QVERIFY(Frm_help->isVisible());
}

void MainWindowTest::macStopStopsTheRunningMacro()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectFound(line, {1, 2});
    Frm_editor->RG_axis->setItemIndex(1);  // axis 2 active
    // The position monitor polls the line from this timer. Its queries would land in the log and
    // break the check that the stop line went out alone.
    Frm_position->Timer1->stop();
    // A macro that moves the stage back and forth for ever, with short waits between.
    RS_sendString("SV200000,SA4000000,MN\r");
    // Stores the sequence as macro 1, which EM1 then starts. RP at the end makes it repeat, so it
    // does not run out by itself before the stop arrives.
    RS_sendString("MD1,MR2000,WS,WA50,MR-2000,WS,WA50,RP\r");
    RS_sendString("EM1\r");
    QVERIFY(line->waitIdle(3000));
    // Waits until the stage really moves; a stop sent earlier might meet a macro that has not
    // begun.
    QTRY_VERIFY_WITH_TIMEOUT(line->moving(2), 3000);
    line->clearLog();

    Frm_main->Btn_macStop->click();
    QVERIFY(line->waitIdle(3000));
    // The stop line alone, to the active controller: no selection, nothing else.
    QCOMPARE(QString::fromStdString(line.received()), QString("xx\r"));
    // The stage comes to rest and stays: a running macro would move it again within 50 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!line->moving(2), 3000);
    const long rest = line->position(2);
    // Six times the 50 ms wait inside the macro, so a macro that was still running would have
    // moved the stage by then.
    QTest::qWait(300);
    QCOMPARE(line->position(2), rest);
    QVERIFY(!line->moving(2));
    QVERIFY(windows.boxes().empty());

    // A closed port: nothing is sent and nothing is said, as with the macro manager's STOP.
    RS_close();
    Frm_main->Btn_macStop->click();
    QVERIFY(windows.boxes().empty());
}

void MainWindowTest::searchAxesFindsOneAndThree()
{
    WindowHarness windows;
    SimLine line({1, 3});
    QVERIFY(line.open());
    Frm_main->showMaximized();
    // Axis 1 was active already: after the search its item is selected anyway, so no
    // selection follows the probes.
    AxisConnected[1] = 1;
    NetworkMode = 1;
    Frm_editor->RG_axis->setItemIndex(0);
    // Keeps polls out of the log, and lets the check below show that the search itself starts the
    // timer again.
    Frm_position->Timer1->stop();
    QVERIFY(line->waitIdle(3000));
    line->clearLog();

    Frm_main->FindAxes1->trigger();
    // One copy is taken right after the search and both checks use it, so polls from the restarted
    // timer cannot slip in between.
    const std::string received = line.received();
    QCOMPARE(SelectionsOf(received), Downwards(16, 1));
    // The last 8 bytes are the whole probe of axis 1: 0x01 and '0', then "TB\r" and "EF\r" with
    // three bytes each. That they end the log proves that no further selection was sent.
    QVERIFY(received.size() > 8 && received.substr(received.size() - 8) == std::string("\x01"
                                                                                       "0TB\rEF\r"));
    // The label names the latest find only. The search runs from 16 down to 1, so axis 1 has
    // replaced axis 3 here.
    QCOMPARE(Frm_main->Label1->text(), QString("found Veltra at: 1"));
    QVERIFY(!Frm_main->Panel_note->isVisibleTo(Frm_main));
    // A search from the menu builds the title from the found units alone, without the start
    // caption that START puts in front.
    QCOMPARE(Frm_main->windowTitle(), QString(" [unit_3] [unit_1]"));
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(int(NetworkMode), 1);
    for (int a = 1; a <= 16; ++a)
        QCOMPARE(int(AxisConnected[a]), a == 1 || a == 3 ? 1 : 0);
    QVERIFY(Frm_main->StatusBar1->isVisibleTo(Frm_main));
    QVERIFY(!Frm_main->StatusBar2->isVisibleTo(Frm_main));
    QVERIFY(Frm_main->StatusBar3->isVisibleTo(Frm_main));
    QVERIFY(!Frm_main->StatusBar4->isVisibleTo(Frm_main));
    QVERIFY(Frm_editor->RG_axis->isEnabled());
    QVERIFY(Frm_file->RG_address->isEnabled());
    QVERIFY(Frm_position->Timer1->isActive());
    QCOMPARE(line.commands(3), (Lines{"TB", "EF"}));
    // The EF sent with the probe has switched the controller's echo off.
    QVERIFY(!line->echo(3));
    QVERIFY(windows.boxes().empty());
}

void MainWindowTest::searchAxesFindsOnlySeven()
{
    WindowHarness windows;
    // A program started with a single controller ends up in network mode.
    SimLine line({7});
    // Start option 0 goes straight to the one axis chosen in CB_axis, where item 6 is axis 7. That
    // leaves network mode off and the axis selector disabled, which the search then has to change.
    Frm_start->RG_StartOption->setItemIndex(0);
    Frm_start->CB_axis->setCurrentIndex(6);
    Frm_start->Btn_start->click();
    QCOMPARE(int(NetworkMode), 0);
    QVERIFY(!Frm_editor->RG_axis->isEnabled());
    QVERIFY(line->waitIdle(3000));

    Frm_main->FindAxes1->trigger();
    QCOMPARE(int(NetworkMode), 1);
    QVERIFY(Frm_editor->RG_axis->isEnabled());
    QCOMPARE(int(ActiveAxis), 7);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 6);
    QCOMPARE(Frm_main->windowTitle(), QString(" [unit_7]"));
    // Axis 7 has no status row, so all four rows stay hidden although a controller was found.
    for (int axis = 1; axis <= 4; ++axis)
        QVERIFY(!Frm_main->statusRow(axis)->isVisibleTo(Frm_main));
    QCOMPARE(Frm_editor->Memo_rep->toPlainText().split('\n').last(), QString("Active Veltra: #7"));
}

void MainWindowTest::searchAxesWithoutPortOrController()
{
    WindowHarness windows;
    Frm_main->showMaximized();
    // No line has been opened yet, so the search must give up before it changes anything: one
    // error box, network mode still off, and the note panel hidden.
    Frm_main->FindAxes1->trigger();
    QCOMPARE(windows.boxTexts(), (QStringList{" no port available"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QCOMPARE(int(NetworkMode), 0);
    QVERIFY(!Frm_main->Panel_note->isVisibleTo(Frm_main));

    // A line where the only controller answers the probe with an empty line.
    SimLine line({2});
    line->setFault(sim::Fault::EmptyTb, 2);
    QVERIFY(line.open());
    // Selects axis 2: 0x01 followed by '1', as the digits count from 0. The EF below is then taken
    // by that controller.
    RS_sendChar(0x01);
    RS_sendChar('1');
    RS_sendString("EF\r");  // without echo the empty reply line stays empty
    QVERIFY(line->waitIdle(3000));
    Frm_position->Timer1->stop();
    windows.clearBoxes();
    Frm_main->FindAxes1->trigger();
    QCOMPARE(windows.boxTexts(), (QStringList{"No Veltra Controller found"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    // With nothing found no axis is active, and 0 stands for that, as the axes count from 1.
    QCOMPARE(int(ActiveAxis), 0);
    QCOMPARE(int(AxisConnected[2]), 0);
    // The rest still happens: selectors on, the monitor's timer on, an empty caption.
    QVERIFY(Frm_editor->RG_axis->isEnabled());
    QVERIFY(Frm_position->Timer1->isActive());
    QCOMPARE(Frm_main->windowTitle(), QString());
    // The label still shows the last probe, number 1, because the search counts down and no find
    // has replaced the text.
    QCOMPARE(Frm_main->Label1->text(), QString("searching device # 1"));
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
