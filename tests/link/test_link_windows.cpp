// The command path and the axis selection acting on the real windows, against the
// simulated controllers over a pty.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/AxisSelect.h"
#include "link/Translator.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/ClickPanel.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

using ui::Answer;

namespace {

// Marks the axes as found, the way START leaves them, and opens the port.
void connectAxes(SimLine &line, std::initializer_list<int> axes, bool network)
{
    QVERIFY(line.open());
    for (int a : axes)
        AxisConnected[a] = 1;
    NetworkMode = network ? 1 : 0;
}

// Makes axis n active through the editor's selector, as the operator does.
void activate(int n)
{
    Frm_editor->RG_axis->setItemIndex(n - 1);
    QCOMPARE(int(ActiveAxis), n);
}

// Switches the active controller's echo off and waits until the echo of the command
// itself has come back, so that it is not taken for the next reply.
void echoOff(SimLine &line)
{
    translate("EF");
    QVERIFY(line->waitIdle(3000));
}

QStringList reportLines()
{
    return Frm_editor->Memo_rep->toPlainText().split('\n');
}

bool endsWith(const std::vector<std::string> &lines, std::initializer_list<std::string> tail)
{
    if (lines.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), lines.end() - static_cast<long>(tail.size()));
}

}  // namespace

class LinkWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void motionCommandReachesTheControllerAndMirrors();
    void motionOnAxesWithoutARowMirrorsNothing();
    void resetIsFollowedByEchoOff();
    void compoundAndUnknownCommandsSendNothing();
    void queryReturnsTheReplyLine();
    void queryReplyLinesAreCutAt255();
    void emptyReplyLine();
    void silentControllerRaisesTheLinkQuestion();
    void stopHoldsThePositionJustRead();
    void stopWithoutAReadablePositionAborts_data();
    void stopWithoutAReadablePositionAborts();
    void vanishedLineOnSendClosesThePortOnYes();
    void linkErrorNoThenDisconnectGoesBackToThePreviousAxis();
    void linkErrorDisconnectWithPreviousAxisGone();
    void linkErrorNoNoSelectsTheAxisAgain();
    void selectAxisZeroTogglesBetweenTheLastTwo();
    void selectAxisByCodeRunsTwiceThroughTheSelector();
    void selectingAnUnconnectedAxisWarns();
    void checkAxisRules();
};

void LinkWindowsTest::motionCommandReachesTheControllerAndMirrors()
{
    WindowHarness windows;
    SimLine line({1, 2, 3});
    connectAxes(line, {1, 2, 3}, true);
    activate(2);

    QCOMPARE(QString::fromStdString(translate("sv 6000")), QString("SV 6000, done."));
    QCOMPARE(QString::fromStdString(translate("  SA1350000\r")), QString("SA1350000, done."));
    QCOMPARE(QString::fromStdString(translate("DL20001234567")), QString("DL20001234567, done."));
    QVERIFY(endsWith(line.commands(2), {"SV 6000", "SA1350000", "DL20001234567"}));
    QCOMPARE(line->setting(2, "SA"), 1350000L);
    QCOMPARE(Frm_main->StatusBar2->panelText(1), QString("V= 6000"));
    QCOMPARE(Frm_main->StatusBar2->panelText(2), QString("A=1350000"));
    QCOMPARE(Frm_main->StatusBar2->panelText(6), QString("L=2000123"));  // seven characters at most
    QCOMPARE(Frm_main->StatusBar1->panelText(1), QString());
    QVERIFY(line.commands(1).empty() && line.commands(3).empty());
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::motionOnAxesWithoutARowMirrorsNothing()
{
    WindowHarness windows;
    SimLine line({5});
    connectAxes(line, {5}, true);
    activate(5);
    QCOMPARE(QString::fromStdString(translate("SV100")), QString("SV100, done."));
    QCOMPARE(QString::fromStdString(translate("RT")), QString("RT, done."));
    QVERIFY(endsWith(line.commands(5), {"SV100", "RT"}));  // and no "EF" after RT
    for (int axis = 1; axis <= 4; ++axis)
        QCOMPARE(Frm_main->statusRow(axis)->panelText(1), QString());

    // With no axis active the command still goes out, and no row changes either.
    ActiveAxis = 0;
    QCOMPARE(QString::fromStdString(translate("SV200")), QString("SV200, done."));
    for (int axis = 1; axis <= 4; ++axis)
        QCOMPARE(Frm_main->statusRow(axis)->panelText(1), QString());
}

void LinkWindowsTest::resetIsFollowedByEchoOff()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    QCOMPARE(QString::fromStdString(translate("rt")), QString("RT, done."));
    QVERIFY(endsWith(line.commands(1), {"RT", "EF"}));
    QVERIFY(!line->echo(1));
}

void LinkWindowsTest::compoundAndUnknownCommandsSendNothing()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    QVERIFY(line->waitIdle(3000));
    line->clearLog();
    QCOMPARE(QString::fromStdString(translate("DP35,DI0,DD0")), QString("no compound commands in this mode"));
    QCOMPARE(QString::fromStdString(translate("")), QString("command not found"));
    QCOMPARE(QString::fromStdString(translate("   ")), QString("command not found"));
    QCOMPARE(QString::fromStdString(translate("TM")), QString("command not found"));
    QCOMPARE(QString::fromStdString(translate("tz")), QString("command not found"));
    QCOMPARE(QString::fromStdString(line.received()), QString());
}

void LinkWindowsTest::queryReturnsTheReplyLine()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(2);
    echoOff(line);
    QCOMPARE(QString::fromStdString(translate(" tb ")), QString("B:0002"));
    QCOMPARE(QString::fromStdString(translate("TP")), QString("P:+0000000000"));
    translate("SV 6500");
    QCOMPARE(QString::fromStdString(translate("TY")), QString("V:+0000006500"));
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::queryReplyLinesAreCutAt255()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    echoOff(line);
    line->setFault(sim::Fault::LongReply, 1);
    const std::string reply = translate("GP");
    QCOMPARE(reply.size(), std::size_t(255));
    QCOMPARE(QString::fromStdString(reply.substr(0, 2)), QString("p:"));
    // The rest of the long line is not taken for the next reply.
    line->setFault(sim::Fault::LongReply, 1, false);
    QCOMPARE(QString::fromStdString(translate("TB")), QString("B:0001"));
}

void LinkWindowsTest::emptyReplyLine()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    echoOff(line);
    line->setFault(sim::Fault::EmptyTb, 1);
    QCOMPARE(QString::fromStdString(translate("TB")), QString("RS_getStringTerm void"));
    QVERIFY(windows.boxes().empty());  // an empty line is not a link error
}

void LinkWindowsTest::silentControllerRaisesTheLinkQuestion()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    line->setFault(sim::Fault::Silent, 1);
    windows.answer({Answer::No, Answer::No});
    QCOMPARE(QString::fromStdString(translate("TP")), QString("ERROR[translate]:RS_getStringLF"));
    QCOMPARE(windows.boxTexts(),
             (QStringList{"ERROR[getChar]:timeout\n Close COM port now?", "Disconnect axis?"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Error);
    QCOMPARE(ComOpen, uint8_t(1));
}

void LinkWindowsTest::stopHoldsThePositionJustRead()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    echoOff(line);
    for (const char *c : {"MN", "SV50000", "SA500000", "MR1234"})
        translate(c);
    QVERIFY(line->waitIdle(3000));
    // The servo settles on the target once the profile has ended.
    QVERIFY(QTest::qWaitFor([&] { return !line->moving(1) && line->position(1) == 1234; }, 3000));
    QVERIFY(line->waitIdle(3000));
    line->clearLog();

    QCOMPARE(QString::fromStdString(translate("ST")), QString("Motor stopped at 1234"));
    const auto sent = line.commands(1);
    QCOMPARE(sent, (std::vector<std::string>{"TP", "MA1234", ""}));

    // Any text without a motion or query mnemonic that holds S,T is the stop command.
    line->clearLog();
    QCOMPARE(QString::fromStdString(translate("first")), QString("Motor stopped at 1234"));
    QCOMPARE(line.commands(1), (std::vector<std::string>{"TP", "MA1234", ""}));
}

void LinkWindowsTest::stopWithoutAReadablePositionAborts_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("panel");
    QTest::newRow("short record") << int(sim::Fault::ShortTp) << "err2";
    QTest::newRow("wrong first byte") << int(sim::Fault::BadTp) << "err3X:+0000000000\r\n\x03";
    QTest::newRow("value not a number") << int(sim::Fault::GarbledTp) << "err3P:#GARBLE#%?!\r\n\x03";
    QTest::newRow("silent") << int(sim::Fault::Silent) << "err2";
}

void LinkWindowsTest::stopWithoutAReadablePositionAborts()
{
    QFETCH(int, fault);
    QFETCH(QString, panel);
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(2);
    echoOff(line);
    line->setFault(static_cast<sim::Fault>(fault), 2);
    QVERIFY(line->waitIdle(3000));
    line->clearLog();
    QCOMPARE(QString::fromStdString(translate("ST")), QString("Motor stopped by abort (position not readable)"));
    QCOMPARE(line.commands(2), (std::vector<std::string>{"TP", "AB"}));
    // Position errors always go to the first row, whichever axis is active.
    QCOMPARE(Frm_main->StatusBar1->panelText(6), panel);
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::vanishedLineOnSendClosesThePortOnYes()
{
    WindowHarness windows;
    SimLine line({1});
    connectAxes(line, {1}, false);
    activate(1);
    Frm_main->showMaximized();
    Frm_start->hide();
    Frm_editor->RG_mode->setItemIndex(1);  // receive timer on
    QVERIFY(Frm_editor->Timer1->isActive());
    line->setFault(sim::Fault::Vanish, 1);
    translate("MN");  // the line goes away at this command
    QVERIFY(QTest::qWaitFor([&] { return line->vanished(); }, 2000));

    windows.answer({Answer::Yes});
    QCOMPARE(QString::fromStdString(translate("SV100")), QString("ERROR[translate]RS_send"));
    QCOMPARE(windows.boxTexts(), (QStringList{"ERROR[sendstring]:writefile\n Close COM port now?"}));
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
    connectAxes(line, {1, 2}, true);
    activate(1);
    activate(2);
    QCOMPARE(int(LastActiveAxis), 1);
    const int before = line.selections(1);

    windows.answer({Answer::No, Answer::Yes});
    ReportLinkError(0x53);
    QCOMPARE(windows.boxTexts(), (QStringList{"ERROR[getstring]:timeout\n Close COM port now?", "Disconnect axis?"}));
    QCOMPARE(AxisConnected[2], uint8_t(0));
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 0);
    QCOMPARE(Frm_editor->Panel3->caption(), QString(" 1"));
    QCOMPARE(reportLines().last(), QString("Active Veltra: #1"));
    QCOMPARE(line.selections(1), before + 1);  // the selector's handling selects it once
    QCOMPARE(ComOpen, uint8_t(1));
}

void LinkWindowsTest::linkErrorDisconnectWithPreviousAxisGone()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(1);
    activate(2);
    AxisConnected[1] = 0;  // the previous axis has gone meanwhile
    windows.answer({Answer::No, Answer::Yes});
    ReportLinkError(0x41);
    QCOMPARE(windows.boxTexts(), (QStringList{"ERROR[getChar]:readfile\n Close COM port now?", "Disconnect axis?",
                                              "This device is not connected"}));
    QCOMPARE(windows.boxes()[2].icon, ui::Icon::Warning);
    QCOMPARE(AxisConnected[2], uint8_t(0));
    QCOMPARE(int(ActiveAxis), 2);  // still names the disconnected axis
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
}

void LinkWindowsTest::linkErrorNoNoSelectsTheAxisAgain()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(1);
    activate(2);
    const auto lines = reportLines().size();
    const int before = line.selections(2);
    windows.answer({Answer::No, Answer::No});
    ReportLinkError(0x72);
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(int(LastActiveAxis), 2);
    QCOMPARE(AxisConnected[2], uint8_t(1));
    QCOMPARE(reportLines().size(), lines + 1);
    QCOMPARE(line.selections(2), before + 1);

    windows.clearBoxes();
    ReportLinkError(0);  // success: nothing at all
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::selectAxisZeroTogglesBetweenTheLastTwo()
{
    WindowHarness windows;
    SimLine line({3, 7});
    connectAxes(line, {3, 7}, true);
    activate(3);
    activate(7);
    QVERIFY(!SelectAxis(0));
    QCOMPARE(int(ActiveAxis), 3);
    QVERIFY(!SelectAxis(0));
    QCOMPARE(int(ActiveAxis), 7);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 6);

    // Outside network mode SelectAxis(0) does nothing.
    NetworkMode = 0;
    QVERIFY(!SelectAxis(0));
    QCOMPARE(int(ActiveAxis), 7);
    QVERIFY(windows.boxes().empty());
}

void LinkWindowsTest::selectAxisByCodeRunsTwiceThroughTheSelector()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(1);
    const auto lines = reportLines().size();
    const int before = line.selections(2);
    QVERIFY(SelectAxis(2));
    QCOMPARE(reportLines().size(), lines + 2);
    QCOMPARE(line.selections(2), before + 2);
    QCOMPARE(int(LastActiveAxis), 2);
    QCOMPARE(Frm_editor->Panel3->caption(), QString(" 2"));

    // Selecting the active axis again sends its selection once more.
    QVERIFY(SelectAxis(2));
    QCOMPARE(line.selections(2), before + 3);
    QCOMPARE(int(LastActiveAxis), 2);

    QVERIFY(!SelectAxis(17));
    QCOMPARE(line.selections(2), before + 3);
}

void LinkWindowsTest::selectingAnUnconnectedAxisWarns()
{
    WindowHarness windows;
    SimLine line({1, 2});
    connectAxes(line, {1, 2}, true);
    activate(2);
    const int before = line.selections(5);
    QVERIFY(!SelectAxis(5));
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
    connectAxes(line, {1, 2}, false);

    CheckAxis(2);  // not in network mode: nothing
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);
    QCOMPARE(int(ActiveAxis), 0);

    NetworkMode = 1;
    CheckAxis(9);  // unconnected while no axis is active: no item stays selected
    QCOMPARE(windows.boxTexts(), (QStringList{"This device is not connected"}));
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);

    CheckAxis(2);
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 1);
    CheckAxis(0);
    CheckAxis(17);
    QCOMPARE(int(ActiveAxis), 2);
}

QTEST_MAIN(LinkWindowsTest)
#include "test_link_windows.moc"
