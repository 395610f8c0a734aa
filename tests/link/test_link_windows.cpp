// The command path acting on the real windows, against the simulated controllers over
// a pty: what depends on the windows themselves (the editor's selector running its
// change handling synchronously, the double selection, the status rows, the report
// pane, Panel3, the boxes, the timers and the start screen). The command path's
// results and bytes on the line are tested without windows in test_command_path_line.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "link/Translator.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/StartLeaves.h"
#include "support/WindowHarness.h"
#include "ui/ClickPanel.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

using ui::Answer;

namespace {

// Makes axis n active through the editor's selector, as the operator does.
void activate(int n)
{
    Frm_editor->RG_axis->setItemIndex(n - 1);
    QCOMPARE(int(ActiveAxis), n);
}

QStringList reportLines()
{
    return Frm_editor->Memo_rep->toPlainText().split('\n');
}

}  // namespace

class LinkWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void settingsShowInTheActiveAxissRow();
    void positionErrorsShowInTheFirstRow();
    void vanishedLineOnSendClosesThePortOnYes();
    void linkErrorNoThenDisconnectGoesBackToThePreviousAxis();
    void selectAxisByCodeRunsTwiceThroughTheSelector();
    void selectingAnUnconnectedAxisWarns();
    void checkAxisRules();
};

void LinkWindowsTest::settingsShowInTheActiveAxissRow()
{
    WindowHarness windows;
    SimLine line({1, 2, 3});
    QVERIFY(ConnectAsStart(line, {1, 2, 3}, {.network = true, .probed = false}));
    activate(2);
    QCOMPARE(QString::fromStdString(translate(ProgramLine(), "sv 6000")), QString("SV 6000, done."));
    QCOMPARE(QString::fromStdString(translate(ProgramLine(), "DL2000123456")), QString("DL2000123456, done."));
    QCOMPARE(Frm_main->StatusBar2->panelText(1), QString("V= 6000"));
    QCOMPARE(Frm_main->StatusBar2->panelText(6), QString("L=2000123"));
    QCOMPARE(Frm_main->StatusBar1->panelText(1), QString());
    QCOMPARE(line->setting(2, "SV"), 6000L);
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::positionErrorsShowInTheFirstRow()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .probed = false}));
    activate(2);
    translate(ProgramLine(), "EF");
    line->setFault(sim::Fault::BadTp, 2);
    QVERIFY(line->waitIdle(3000));
    QCOMPARE(QString::fromStdString(translate(ProgramLine(), "ST")),
             QString("Motor stopped by abort (position not readable)"));
    // The record's control bytes reach the panel as they came.
    QCOMPARE(Frm_main->StatusBar1->panelText(6), QString("err3X:+0000000000\r\n\x03"));
    QCOMPARE(Frm_main->StatusBar2->panelText(6), QString());
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::vanishedLineOnSendClosesThePortOnYes()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .probed = false}));
    activate(1);
    Frm_main->showMaximized();
    Frm_start->hide();
    Frm_editor->RG_mode->setItemIndex(1);  // receive timer on
    QVERIFY(Frm_editor->Timer1->isActive());
    line->setFault(sim::Fault::Vanish, 1);
    translate(ProgramLine(), "MN");  // the line goes away at this command
    QVERIFY(QTest::qWaitFor([&] { return line->vanished(); }, 2000));

    windows.answer({Answer::Yes});
    QCOMPARE(QString::fromStdString(translate(ProgramLine(), "SV100")), QString("ERROR[translate]RS_send"));
    // The driver's words, then the port, where it leads and what became of it.
    QCOMPARE(windows.boxTexts(),
             (QStringList{"ERROR[sendstring]:writefile\nCOM1 (" + QString::fromStdString(PortNames[1]) +
                          "): the far end hung up (the device or adapter was unplugged or "
                          "switched off); START opens the port again\n Close COM port now?"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QCOMPARE(ComOpen, uint8_t(0));
    QCOMPARE(PortHandle, -1);
    QVERIFY(!Frm_position->Timer1->isActive());
    QVERIFY(!Frm_editor->Timer1->isActive());
    QVERIFY(!Frm_main->isVisible());
    QVERIFY(Frm_start->isVisible());
    QCOMPARE(int(ActiveAxis), 1);  // closing the port keeps the axis
}

void LinkWindowsTest::linkErrorNoThenDisconnectGoesBackToThePreviousAxis()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .probed = false}));
    activate(1);
    activate(2);
    QCOMPARE(int(LastActiveAxis), 1);
    const int before = line.selections(1);

    windows.answer({Answer::No, Answer::Yes});
    ReportLinkError(ProgramLine(), 0x53);
    QCOMPARE(windows.boxTexts(),
             (QStringList{"ERROR[getstring]:timeout\nCOM1 (" + QString::fromStdString(PortNames[1]) +
                              "): no reply in time (the controller did not answer)\n Close COM port now?",
                          "Disconnect axis?"}));
    QCOMPARE(AxisConnected[2], uint8_t(0));
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 0);
    QCOMPARE(Frm_editor->Panel3->caption(), QString(" 1"));
    QCOMPARE(reportLines().last(), QString("Active Veltra: #1"));
    QCOMPARE(line.selections(1), before + 1);  // the selector's handling selects it once
    QCOMPARE(ComOpen, uint8_t(1));
}

void LinkWindowsTest::selectAxisByCodeRunsTwiceThroughTheSelector()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .probed = false}));
    activate(1);
    const auto lines = reportLines().size();
    const int before = line.selections(2);
    QVERIFY(SelectAxis(ProgramLine(), 2));
    QCOMPARE(reportLines().size(), lines + 2);
    QCOMPARE(line.selections(2), before + 2);
    QCOMPARE(int(LastActiveAxis), 2);
    QCOMPARE(Frm_editor->Panel3->caption(), QString(" 2"));

    // Selecting the active axis again sends its selection once more.
    QVERIFY(SelectAxis(ProgramLine(), 2));
    QCOMPARE(line.selections(2), before + 3);
    QCOMPARE(int(LastActiveAxis), 2);

    QVERIFY(!SelectAxis(ProgramLine(), 17));
    QCOMPARE(line.selections(2), before + 3);
}

void LinkWindowsTest::selectingAnUnconnectedAxisWarns()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .probed = false}));
    activate(2);
    const int before = line.selections(5);
    QVERIFY(!SelectAxis(ProgramLine(), 5));
    QCOMPARE(windows.boxTexts(), (QStringList{"device 5 not connected"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Warning);
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
    QCOMPARE(line.selections(5), before);

    // The operator clicking an unconnected axis gets the same, and the selector returns.
    windows.clearBoxes();
    Frm_editor->RG_axis->setItemIndex(8);
    QCOMPARE(windows.boxTexts(), (QStringList{"device 9 not connected"}));
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
    QCOMPARE(int(ActiveAxis), 2);
}

void LinkWindowsTest::checkAxisRules()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = false, .probed = false}));

    CheckAxis(ProgramLine(), 2);  // not in network mode: nothing
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);
    QCOMPARE(int(ActiveAxis), 0);

    NetworkMode = 1;
    CheckAxis(ProgramLine(), 9);  // unconnected while no axis is active: no item stays selected
    QCOMPARE(windows.boxTexts(), (QStringList{"This device is not connected"}));
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);

    CheckAxis(ProgramLine(), 2);
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
    CheckAxis(ProgramLine(), 0);
    CheckAxis(ProgramLine(), 17);
    QCOMPARE(int(ActiveAxis), 2);
}

QTEST_MAIN(LinkWindowsTest)
#include "test_link_windows.moc"
