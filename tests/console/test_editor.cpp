// The command editor and the command set reference on the real windows, against the
// simulated controllers over a pty.
#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPosition.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "tests/console/ConsoleFixture.h"
#include "ui/ClickPanel.h"
#include "ui/LineText.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

using ui::Answer;

namespace {

// Types text key by key, each key with its text, as a keyboard does. A character with
// no key of its own (a dash, the euro sign) comes as a key Qt has no code for, with the
// character as its text; QTest's keyClicks takes only Latin-1.
void typeKeys(QWidget *widget, const QString &text)
{
    for (const char32_t code : text.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (code < 0x80)
            QTest::keyClick(widget, char(code));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

// Types a command into the command line and presses Enter, as the operator does.
void enterCommand(const QString &text)
{
    QLineEdit *edit = Frm_editor->Edit_cmd;
    edit->clear();
    typeKeys(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QPushButton *button(const char *name)
{
    return Frm_editor->findChild<QPushButton *>(name);
}

void chooseStraight()
{
    Frm_editor->RG_mode->setItemIndex(1);
    QVERIFY(Frm_editor->Timer1->isActive());
}

}  // namespace

class EditorTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void startsAsCreated();
    void protectedCommandsAndHistory();
    void typingAfterTheFocusCameBackReplacesTheLine();
    void arrowsWalkTheHistoryAndBeep();
    void repeatButtons();
    void compoundCommandRefusedThenSentStraight();
    void straightShowsTheReplyThroughTheReceiveTimer();
    void straightFloodIsReadInChunksWithNothingLost();
    void straightFailedSendShowsTheCode();
    void dashesTypedOrPastedGoOutAsMinus();
    void characterOffTheLineRefusesTheLine();
    void numberBeyondTheControllersRangeIsRefused();
    void reportPaneShowsNulAndKeepsTheLastLines();
    void linkErrorThatClosesThePortLeavesTheStartScreenReady();
    void toolButtonCommands_data();
    void toolButtonCommands();
    void toolButtonActions();
    void slidersSendAtBothEnds();
    void panel3StepsThroughConnectedAxes();
    void commandSetReference();
};

void EditorTest::startsAsCreated()
{
    WindowHarness windows;
    // Tag, caption and tooltip of every tool button, in the order of its bar.
    struct Tool {
        const char *name;
        int tag;
        const char *caption;
        const char *tip;
    };
    const Tool top[] = {{"Btn_1", 11, "PrevAxis", "Select last axis"},
                        {"Btn_2", 12, "STOP", ""},
                        {"Btn_3", 13, "MAC 1", ""},
                        {"Btn_4", 14, "MAC 2", ""},
                        {"Btn_5", 15, "MAC 3", ""},
                        {"Btn_6", 16, "MAC4", ""},
                        {"Btn_7", 17, "MAC 5", ""},
                        {"Btn_8", 18, "CLRBuff", "clear input buffer"},
                        {"Btn_9", 19, "Re-Adr", "Select last axis"},
                        {"Btn_10", 20, "CLOSE", ""}};
    const Tool bottom[] = {{"Btn_L3", 1, "<<<", "Move -200.000 c"}, {"Btn_L2", 2, "<<", "Move -50.000 c"},
                           {"Btn_L1", 3, "<", "Move -10.000 c"},    {"Btn_1gh", 9, "GH", "Go Home"},
                           {"Btn_R1", 4, ">", "Move +10.000 c"},    {"Btn_R2", 5, ">>", "Move +50.000 c"},
                           {"Btn_R3", 6, ">>>", "Move +200.000 c"}, {"Btn_stop", 12, "STOP", "Stop"},
                           {"Button6", 7, "<1", "Move - 1count"},   {"Button7", 8, "1>", "Move + 1count"}};
    const Tool column[] = {{"Btn_31", 31, "Tell Position", ""},
                           {"Btn_32", 32, "Tell Target", ""},
                           {"Btn_33", 33, "Tell Address", ""},
                           {"Btn_34", 34, "Tell Status", ""},
                           {"Btn_35", 35, "", ""},
                           {"Btn_36", 36, "Servo ON", ""},
                           {"Btn_37", 37, "Servo OFF", ""},
                           {"Btn_38", 38, "Define Home", ""}};
    auto checkBar = [](const auto &tools, QWidget *parent, bool horizontal) {
        int last = -1;
        for (const Tool &t : tools) {
            QPushButton *b = button(t.name);
            QVERIFY2(b, t.name);
            QCOMPARE(TFrm_editor::Tag(b), t.tag);
            QCOMPARE(b->text(), QString(t.caption));
            QCOMPARE(b->toolTip(), QString(t.tip));
            QVERIFY(!b->accessibleName().isEmpty());
            if (parent)
                QVERIFY(parent->isAncestorOf(b));
            const int at = horizontal ? b->x() : b->y();
            QVERIFY2(at > last, t.name);
            last = at;
        }
    };
    Frm_editor->show();
    QCoreApplication::processEvents();
    checkBar(top, Frm_editor->Panel3, true);
    checkBar(bottom, Frm_editor->Panel2, true);
    checkBar(column, nullptr, false);
    QVERIFY(Frm_editor->Btn_stop->width() > Frm_editor->Btn_R3->width());
    QCOMPARE(Frm_editor->findChildren<QPushButton *>().size(), 28 + 4 + 2);

    for (QPushButton *r : {Frm_editor->Btn_rep3, Frm_editor->Btn_rep2, Frm_editor->But_rep1, Frm_editor->Btn_rep0}) {
        QCOMPARE(r->text(), QString("<"));
        QCOMPARE(r->toolTip(), QString("Send command"));
    }
    QCOMPARE(TFrm_editor::Tag(Frm_editor->Btn_rep3), 3);
    QCOMPARE(TFrm_editor::Tag(Frm_editor->Btn_rep0), 0);

    QCOMPARE(Frm_editor->Edit_cmd->text(), QString("command ?"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("0"));
    QCOMPARE(ReportLines(), QStringList{"Reports:"});
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), -1);
    QCOMPARE(Frm_editor->RG_mode->itemIndex(), 0);
    QVERIFY(!Frm_editor->Timer1->isActive());
    QCOMPARE(Frm_editor->Timer1->interval(), 100);
    QVERIFY(Frm_editor->CB_verifyecho->isChecked());
    QVERIFY(!Frm_editor->CB_eof->isChecked());
    for (QSlider *s : {Frm_editor->TrackBar1, Frm_editor->TrackBar2}) {
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), 10);
        QCOMPARE(s->value(), 4);
        QCOMPARE(s->pageStep(), 1);
    }
    QCOMPARE(Frm_editor->TrackBar1->singleStep(), 0);
    QCOMPARE(Frm_editor->TrackBar2->singleStep(), 1);
    QCOMPARE(Frm_editor->TrackBar1->toolTip(), QString("Set Velocity"));
    QCOMPARE(Frm_editor->TrackBar2->toolTip(), QString("Set Acceleration"));
    QCOMPARE(Frm_editor->StatusBar1->panelCount(), 7);
    const QStringList fixed = {"EOF:", "", "CMD:", "", "State:", "", ""};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(Frm_editor->StatusBar1->panelText(i), fixed[i]);
    // The command line heads the tab order.
    QCOMPARE(Frm_editor->widget()->nextInFocusChain(), static_cast<QWidget *>(Frm_editor->Edit_cmd));
}

// The command line holds "command ?" until the first command. Text typed when the focus
// has just come to the line from another control replaces what stood there; it is not
// added to it ("tp" went out as "COMMAND ?TP", which holds "MA" and is sent as a move).
void EditorTest::typingAfterTheFocusCameBackReplacesTheLine()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_main->showNormal();
    Frm_position->showNormal();
    Frm_position->Timer1->stop();
    Frm_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frm_main));
    QLineEdit *edit = Frm_editor->Edit_cmd;
    edit->setText("command ?");
    Frm_main->mdiArea()->setActiveSubWindow(Frm_editor);
    QTRY_VERIFY(edit->hasFocus());
    ClearLineLog(line);

    // The first time: the window's first control gets the focus with its text selected,
    // and so it is after a look at another window (here the position monitor).
    QCOMPARE(edit->selectedText(), QString("command ?"));
    Frm_main->mdiArea()->setActiveSubWindow(Frm_position);
    QTRY_VERIFY(!edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
    Frm_main->mdiArea()->setActiveSubWindow(Frm_editor);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QString("command ?"));
    QTest::keyClicks(edit, "tp");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(ReportLines().last(), QString(">P:+0000000000"));
    QCOMPARE(line.commands(1), std::vector<std::string>{"TP"});

    // After a button of the window: the half-typed text is selected, and replaced.
    QTest::keyClicks(edit, "MR5");
    QTest::mouseClick(button("Btn_31"), Qt::LeftButton);
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QString("MR5"));
    QTest::keyClicks(edit, "tt");
    QCOMPARE(edit->text(), QString("tt"));

    // Back from another window: the text and the caret are as they were.
    Frm_main->mdiArea()->setActiveSubWindow(Frm_position);
    QTRY_VERIFY(!edit->hasFocus());
    Frm_main->mdiArea()->setActiveSubWindow(Frm_editor);
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
    QTest::keyClicks(edit, "b");
    QCOMPARE(edit->text(), QString("ttb"));

    // A click into the line places the caret, as always.
    Frm_main->mdiArea()->setActiveSubWindow(Frm_position);
    QTRY_VERIFY(!edit->hasFocus());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
    QVERIFY(edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), 0);
    QVERIFY(windows.boxes().empty());
}

void EditorTest::protectedCommandsAndHistory()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));

    enterCommand("tp");
    QCOMPARE(ReportLines().last(), QString(">P:+0000000000"));
    enterCommand("sv 6000");
    QCOMPARE(ReportLines().last(), QString(">SV 6000, done."));
    QCOMPARE(Frm_main->StatusBar1->panelText(1), QString("V= 6000"));
    QCOMPARE(Frm_editor->StatusBar1->panelText(3), QString("sv 6000"));
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("sv 6000"));
    QCOMPARE(Frm_editor->Lab_cmd2->text(), QString("tp"));
    QCOMPARE(Frm_editor->Lab_cmd3->text(), QString());
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("2"));
    QCOMPARE(Frm_editor->Edit_cmd->text(), QString());

    // Enter on an empty line sends the current entry again and changes nothing else.
    const std::size_t sent = line.commands(1).size();
    QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
    QCOMPARE(line.commands(1).size(), sent + 1);
    QCOMPARE(LastCommand(line, 1), QString("SV 6000"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("2"));
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("sv 6000"));
    QCOMPARE(Frm_editor->Lab_cmd2->text(), QString("tp"));

    // 200 characters: stored, shown and sent as the first 128 (zeros: a number in range).
    const QString longCommand = "SA" + QString(198, '0');
    enterCommand(longCommand);
    QCOMPARE(Frm_editor->Lab_cmd1->text(), longCommand.left(128));
    QCOMPARE(Frm_editor->StatusBar1->panelText(3), longCommand.left(128));
    QCOMPARE(LastCommand(line, 1), longCommand.left(128));

    QVERIFY(windows.boxes().empty());
}

void EditorTest::arrowsWalkTheHistoryAndBeep()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    QLineEdit *edit = Frm_editor->Edit_cmd;
    for (const char *c : {"MR1", "MR2", "MR3", "MR4"})
        enterCommand(c);

    const int beeps = ui::BeepCount();
    ClearLineLog(line);
    QTest::keyClick(edit, Qt::Key_Up);  // right after a store: the stored command
    QCOMPARE(edit->text(), QString("MR4"));
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("MR3"));
    QCOMPARE(Frm_editor->Lab_cmd3->text(), QString("MR1"));
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), QString("MR3"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("3"));
    QCOMPARE(ui::BeepCount(), beeps + 2);
    QCOMPARE(QString::fromStdString(line.received()), QString());  // arrows send nothing

    // Sent again from the history, the recalled slot is overwritten in place.
    QTest::keyClicks(edit, "0");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(LastCommand(line, 1), QString("MR30"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("3"));
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("MR30"));
    QCOMPARE(Frm_editor->Lab_cmd2->text(), QString("MR2"));
    enterCommand("GH");
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("4"));

    // Down after a store: the slot after it, empty while the ring is not full.
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("GH"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("5"));
    QCOMPARE(ui::BeepCount(), beeps + 3);
}

void EditorTest::repeatButtons()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));

    // Empty labels: a beep, nothing sent, the panel emptied.
    Frm_editor->StatusBar1->setPanelText(3, "x");
    const int beeps = ui::BeepCount();
    ClearLineLog(line);
    QTest::mouseClick(Frm_editor->Btn_rep3, Qt::LeftButton);
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(Frm_editor->StatusBar1->panelText(3), QString());
    QCOMPARE(QString::fromStdString(line.received()), QString());

    for (const char *c : {"TT", "TB", "MR5"})
        enterCommand(c);
    QTest::mouseClick(Frm_editor->Btn_rep3, Qt::LeftButton);
    QCOMPARE(ReportLines().last(), QString("*>T:+0000000000"));
    QTest::mouseClick(Frm_editor->Btn_rep2, Qt::LeftButton);
    QCOMPARE(ReportLines().last(), QString("*>B:0001"));
    QTest::mouseClick(Frm_editor->But_rep1, Qt::LeftButton);
    QCOMPARE(ReportLines().last(), QString("*>MR5, done."));
    QTest::mouseClick(Frm_editor->Btn_rep0, Qt::LeftButton);
    QCOMPARE(ReportLines().last(), QString("*>MR5, done."));
    QCOMPARE(Frm_editor->StatusBar1->panelText(3), QString("MR5"));
    QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("3"));  // the history is not touched
    QCOMPARE(Frm_editor->Lab_cmd3->text(), QString("TT"));
    QVERIFY(Frm_editor->Edit_cmd->hasFocus() || !QApplication::focusWidget());
}

void EditorTest::compoundCommandRefusedThenSentStraight()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    ClearLineLog(line);

    enterCommand("MN,MR100");
    QCOMPARE(ReportLines().last(), QString(">no compound commands in this mode"));
    QCOMPARE(QString::fromStdString(line.received()), QString());

    Frm_position->showNormal();
    Frm_position->Timer1->stop();  // its poll is not what this test watches
    chooseStraight();
    QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);  // the current entry, sent as typed
    QVERIFY(Frm_position->isMinimized());
    QCOMPARE(QString::fromStdString(line.received()), QString("MN,MR100\r"));
    QVERIFY(line->motorOn(1));
}

void EditorTest::straightShowsTheReplyThroughTheReceiveTimer()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    chooseStraight();
    const int lines = int(ReportLines().size());
    enterCommand("TB");
    QCOMPARE(int(ReportLines().size()), lines);  // nothing shown by the send itself
    QTRY_COMPARE(ReportLines().mid(lines), QStringList{"> B:0001 "});
    QTRY_VERIFY(Frm_editor->StatusBar1->panelText(6).toInt() > 0);
    QCOMPARE(Frm_editor->StatusBar1->panelText(6), QString::number(Frm_editor->EditorTickCount()));

    // Protected again: the receive timer stops.
    Frm_editor->RG_mode->setItemIndex(0);
    QVERIFY(!Frm_editor->Timer1->isActive());
}

void EditorTest::straightFloodIsReadInChunksWithNothingLost()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    line->setFault(sim::Fault::Flood, 1);
    chooseStraight();
    Frm_editor->Timer1->stop();  // ticks by hand, so that all bytes wait for the first
    enterCommand("TP");
    QVERIFY(line->waitIdle(3000));
    const QString flood = [] {
        QString s;
        for (int i = 0; i < 1300; ++i)
            s += QChar('A' + i % 26);
        return s;
    }();
    const int total = 1300 + 16;
    QTRY_COMPARE(int(RS_inQueue()), total);

    const int before = int(ReportLines().size());
    Frm_editor->Timer1Timer();
    QCOMPARE(Frm_editor->StatusBar1->panelText(1), QString::number(total));
    QCOMPARE(int(RS_inQueue()), total - 1023);  // the rest waits for the next tick
    Frm_editor->Timer1Timer();
    QCOMPARE(Frm_editor->StatusBar1->panelText(1), QString::number(total - 1023));
    QCOMPARE(int(RS_inQueue()), 0);

    QString shown;
    for (const QString &l : ReportLines().mid(before)) {
        QVERIFY(l.size() - 2 <= 511);
        shown += l.mid(2);
    }
    QCOMPARE(shown, flood + "P:+0000000000 ");
    QVERIFY(windows.boxes().empty());
}

void EditorTest::straightFailedSendShowsTheCode()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    line->setFault(sim::Fault::Vanish, 1);
    chooseStraight();
    Frm_editor->Timer1->stop();
    enterCommand("MN");  // the line vanishes behind this one
    QTRY_VERIFY(line->vanished());
    QTest::qWait(20);
    enterCommand("MF");
    QCOMPARE(ReportLines().last(), QString("> ERROR: 114"));
    QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("MF"));  // the history keeps it
}

void EditorTest::toolButtonCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("report");
    QTest::newRow("<<<") << "Btn_L3"
                         << "MR-200000"
                         << ">MR-200000, done.";
    QTest::newRow("<<") << "Btn_L2"
                        << "MR-50000"
                        << ">MR-50000, done.";
    QTest::newRow("<") << "Btn_L1"
                       << "MR-10000"
                       << ">MR-10000, done.";
    QTest::newRow(">") << "Btn_R1"
                       << "MR10000"
                       << ">MR10000, done.";
    QTest::newRow(">>") << "Btn_R2"
                        << "MR50000"
                        << ">MR50000, done.";
    QTest::newRow(">>>") << "Btn_R3"
                         << "MR200000"
                         << ">MR200000, done.";
    QTest::newRow("<1") << "Button6"
                        << "MR-1"
                        << ">MR-1, done.";
    QTest::newRow("1>") << "Button7"
                        << "MR1"
                        << ">MR1, done.";
    QTest::newRow("GH") << "Btn_1gh"
                        << "GH"
                        << ">GH, done.";
    QTest::newRow("MAC 1") << "Btn_3"
                           << "EM1"
                           << ">EM1, done.";
    QTest::newRow("MAC 2") << "Btn_4"
                           << "EM2"
                           << ">EM2, done.";
    QTest::newRow("MAC 3") << "Btn_5"
                           << "EM3"
                           << ">EM3, done.";
    QTest::newRow("MAC4") << "Btn_6"
                          << "EM4"
                          << ">EM4, done.";
    QTest::newRow("MAC 5") << "Btn_7"
                           << "EM5"
                           << ">EM5, done.";
    QTest::newRow("Servo ON") << "Btn_36"
                              << "MN"
                              << ">MN, done.";
    QTest::newRow("Servo OFF") << "Btn_37"
                               << "MF"
                               << ">MF, done.";
    QTest::newRow("Define Home") << "Btn_38"
                                 << "DH"
                                 << ">DH, done.";
    QTest::newRow("Tell Position") << "Btn_31"
                                   << "TP"
                                   << ">P:+0000000000";
    QTest::newRow("Tell Target") << "Btn_32"
                                 << "TT"
                                 << ">T:+0000000000";
    QTest::newRow("Tell Address") << "Btn_33"
                                  << "TB"
                                  << ">B:0001";
    QTest::newRow("Tell Status") << "Btn_34"
                                 << "TS"
                                 << ">S:+0000000016";
    // Both STOPs hold the position just read: TP, then MA with it and an empty line.
    QTest::newRow("STOP bottom") << "Btn_stop"
                                 << "TP|MA0|"
                                 << ">Motor stopped at 0";
    QTest::newRow("STOP top") << "Btn_2"
                              << "TP|MA0|"
                              << ">Motor stopped at 0";
}

void EditorTest::toolButtonCommands()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(QString, report);
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    // The mode is not consulted: the buttons go through the translator in Straight too.
    chooseStraight();
    Frm_editor->Timer1->stop();
    const std::size_t before = line.commands(1).size();
    QTest::mouseClick(button(name.toLatin1().constData()), Qt::LeftButton);
    const auto all = line.commands(1);
    QStringList sent;
    for (std::size_t i = before; i < all.size(); ++i)
        sent << QString::fromStdString(all[i]);
    QCOMPARE(sent.join('|'), command);
    QCOMPARE(ReportLines().last(), report);
    QVERIFY(Frm_editor->Edit_cmd->hasFocus() || !QApplication::focusWidget());
}

void EditorTest::toolButtonActions()
{
    WindowHarness windows;
    SimLine line({1, 2});
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .active = 1}));
    Frm_editor->RG_axis->setItemIndex(1);
    QCOMPARE(int(ActiveAxis), 2);

    // PrevAxis: back to the axis active before.
    QTest::mouseClick(Frm_editor->Btn_1, Qt::LeftButton);
    QCOMPARE(int(ActiveAxis), 1);
    QCOMPARE(Frm_editor->RG_axis->itemIndex(), 0);

    // Re-Adr: the active axis's selection once more, and its report line.
    ClearLineLog(line);
    QTest::mouseClick(Frm_editor->Btn_9, Qt::LeftButton);
    QCOMPARE(SelectionsOf(line.received()), QList<int>{1});
    QCOMPARE(ReportLines().last(), QString("Active Veltra: #1"));
    QCOMPARE(int(LastActiveAxis), 1);

    // CLRBuff: the receive queue is discarded.
    RS_sendString("TB\r");
    QTRY_VERIFY(RS_inQueue() > 0);
    QVERIFY(line->waitIdle(3000));
    QTest::mouseClick(Frm_editor->Btn_8, Qt::LeftButton);
    QCOMPARE(int(RS_inQueue()), 0);

    // Tag 35 and the two check boxes change nothing but the focus.
    ClearLineLog(line);
    const QString text = Frm_editor->Memo_rep->toPlainText();
    QTest::mouseClick(Frm_editor->Btn_35, Qt::LeftButton);
    QTest::mouseClick(Frm_editor->CB_eof, Qt::LeftButton);
    QTest::mouseClick(Frm_editor->CB_verifyecho, Qt::LeftButton);
    QCOMPARE(Frm_editor->Memo_rep->toPlainText(), text);
    QCOMPARE(QString::fromStdString(line.received()), QString());

    // Clear Line and Clear Reports.
    Frm_editor->Edit_cmd->setText("abc");
    QTest::mouseClick(Frm_editor->Btn_clearline, Qt::LeftButton);
    QCOMPARE(Frm_editor->Edit_cmd->text(), QString());
    QTest::mouseClick(Frm_editor->Btn_clearRep, Qt::LeftButton);
    QCOMPARE(Frm_editor->Memo_rep->toPlainText(), QString());

    // CLOSE minimizes the editor.
    QTest::mouseClick(Frm_editor->Btn_10, Qt::LeftButton);
    QVERIFY(Frm_editor->isMinimized());
    QCOMPARE(QString::fromStdString(line.received()), QString());
}

void EditorTest::slidersSendAtBothEnds()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1, .keepLog = true}));
    QCOMPARE(line.commands(1).size(), std::size_t(1));  // "EF" alone: creating the sliders sent nothing
    const QString text = Frm_editor->Memo_rep->toPlainText();

    Frm_editor->show();
    Frm_editor->TrackBar1->setFocus();
    QTest::keyClick(Frm_editor->TrackBar1, Qt::Key_Home);
    QCOMPARE(LastCommand(line, 1), QString("SV10000"));
    QTest::keyClick(Frm_editor->TrackBar1, Qt::Key_End);
    QCOMPARE(LastCommand(line, 1), QString("SV110000"));
    QCOMPARE(line->setting(1, "SV"), 110000L);
    QTest::keyClick(Frm_editor->TrackBar2, Qt::Key_Home);
    QCOMPARE(LastCommand(line, 1), QString("SA150000"));
    QTest::keyClick(Frm_editor->TrackBar2, Qt::Key_End);
    QCOMPARE(LastCommand(line, 1), QString("SA1650000"));
    QCOMPARE(Frm_main->StatusBar1->panelText(2), QString("A=1650000"));
    // Page steps of one position; the velocity slider's line step of 0 moves nothing.
    QTest::keyClick(Frm_editor->TrackBar2, Qt::Key_PageDown);
    QCOMPARE(LastCommand(line, 1), QString("SA1500000"));
    const std::size_t sent = line.commands(1).size();
    QTest::keyClick(Frm_editor->TrackBar1, Qt::Key_Left);
    QCOMPARE(line.commands(1).size(), sent);

    QCOMPARE(Frm_editor->Memo_rep->toPlainText(), text);  // nothing reported
}

void EditorTest::panel3StepsThroughConnectedAxes()
{
    WindowHarness windows;
    SimLine line({3, 7, 12});
    QVERIFY(ConnectAsStart(line, {3, 7, 12}, {.network = true, .active = 12}));
    QCOMPARE(Frm_editor->Panel3->caption(), QString(" 12"));
    for (int expected : {3, 7, 12, 3}) {
        QTest::mouseClick(Frm_editor->Panel3, Qt::LeftButton);
        QCOMPARE(int(ActiveAxis), expected);
        QCOMPARE(Frm_editor->RG_axis->itemIndex(), expected - 1);
        QCOMPARE(Frm_editor->Panel3->caption(), " " + QString::number(expected));
    }

    // Only the active axis connected, or outside network mode: nothing changes.
    AxisConnected[7] = AxisConnected[12] = 0;
    ClearLineLog(line);
    QTest::mouseClick(Frm_editor->Panel3, Qt::LeftButton);
    QCOMPARE(int(ActiveAxis), 3);
    AxisConnected[7] = 1;
    NetworkMode = 0;
    QTest::mouseClick(Frm_editor->Panel3, Qt::LeftButton);
    QCOMPARE(int(ActiveAxis), 3);
    QCOMPARE(QString::fromStdString(line.received()), QString());
    QVERIFY(windows.boxes().empty());

    // The keyboard and a screen reader step too: Tab reaches the bar, Space and Enter
    // press it, and it is a button with a press action. A mouse click leaves the focus
    // in the command line.
    NetworkMode = 1;
    AxisConnected[12] = 1;
    Frm_main->showNormal();
    Frm_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frm_main));
    Frm_main->mdiArea()->setActiveSubWindow(Frm_editor);
    QTRY_VERIFY(Frm_editor->Edit_cmd->hasFocus());
    QTest::mouseClick(Frm_editor->Panel3, Qt::LeftButton);
    QCOMPARE(int(ActiveAxis), 7);
    QVERIFY(Frm_editor->Edit_cmd->hasFocus());
    QVERIFY(Frm_editor->Panel3->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Tab);
    QTRY_VERIFY(Frm_editor->Panel3->hasFocus());
    QTest::keyClick(Frm_editor->Panel3, Qt::Key_Space);
    QCOMPARE(int(ActiveAxis), 12);
    QTest::keyClick(Frm_editor->Panel3, Qt::Key_Return);
    QCOMPARE(int(ActiveAxis), 3);
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(Frm_editor->Panel3);
    QCOMPARE(bar->role(), QAccessible::Button);
    QCOMPARE(bar->text(QAccessible::Name), QString("3"));
    QCOMPARE(bar->text(QAccessible::Description), QString("Next connected axis"));
    QVERIFY(bar->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(int(ActiveAxis), 7);
    QCOMPARE(bar->text(QAccessible::Name), QString("7"));
    QVERIFY(windows.boxes().empty());
}

// Minus signs and dashes from other keyboards or documents go out as '-': typed as keys,
// in either mode, and pasted. Sent as they were, or dropped, a move went the wrong way.
void EditorTest::dashesTypedOrPastedGoOutAsMinus()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    QLineEdit *edit = Frm_editor->Edit_cmd;
    chooseStraight();
    const char16_t dashes[] = {u'\u2212', u'\u2012', u'\u2013', u'\u2014', u'\uFE63', u'\uFF0D'};
    for (const char16_t dash : dashes) {
        ClearLineLog(line);
        // Key by key, each with its text, as a keyboard types them.
        enterCommand("MR " + QString(QChar(dash)) + "5000");
        QCOMPARE(QString::fromStdString(line.received()), QString("MR -5000\r"));
        QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("MR -5000"));
    }
    ClearLineLog(line);
    edit->clear();
    QApplication::clipboard()->setText(QString::fromUtf8("MR \u22125000"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QString("MR -5000"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(QString::fromStdString(line.received()), QString("MR -5000\r"));

    // Protected: the stage moves the way the operator typed.
    Frm_editor->RG_mode->setItemIndex(0);
    enterCommand("mn");
    enterCommand(QString::fromUtf8("mr \u20137000"));
    QCOMPARE(LastCommand(line, 1), QString("MR -7000"));
    QTRY_COMPARE_WITH_TIMEOUT(line->position(1), -7000L, 10000);
    QVERIFY(windows.boxes().empty());
}

// A character that has no byte on the line refuses the whole line, by name; nothing is
// sent and the history is not touched. The character is selected for the operator.
void EditorTest::characterOffTheLineRefusesTheLine()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    QLineEdit *edit = Frm_editor->Edit_cmd;
    enterCommand("TP");
    struct Case {
        QString typed;
        QString named;
        int at;
    };
    const Case cases[] = {
        {QString::fromUtf8("MR 5\u20ac00"), QString::fromUtf8("\"\u20ac\" (U+20AC)"), 4},
        {QString::fromUtf8("SV\u2192100"), QString::fromUtf8("\"\u2192\" (U+2192)"), 2},
        {QString::fromUtf8("T\U0001F600P"), QString::fromUtf8("\"\U0001F600\" (U+1F600)"), 1},
    };
    for (const int mode : {0, 1}) {
        Frm_editor->RG_mode->setItemIndex(mode);
        for (const Case &c : cases) {
            ClearLineLog(line);
            const int beeps = ui::BeepCount();
            enterCommand(c.typed);
            QCOMPARE(ReportLines().last(), "> ERROR: " + c.named + " cannot go on the line; nothing sent");
            QCOMPARE(ui::BeepCount(), beeps + 1);
            QCOMPARE(QString::fromStdString(line.received()), QString());
            QCOMPARE(edit->text(), c.typed);
            QCOMPARE(edit->selectionStart(), c.at);
            QCOMPARE(edit->selectedText(), c.named.mid(1, c.named.indexOf('"', 1) - 1));
            QCOMPARE(Frm_editor->Lab_cmd1->text(), QString("TP"));
            QCOMPARE(Frm_editor->Lab_cmdcnt->text(), QString("1"));
        }
    }
    QVERIFY(windows.boxes().empty());
}

// NUL bytes from the line are shown as a mark: a NUL in the pane's text hid everything
// after it from a screen reader. And the pane keeps its last lines only, however much
// a chatty controller sends.
void EditorTest::reportPaneShowsNulAndKeepsTheLastLines()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    line->setFault(sim::Fault::Garbage, 1);  // NULs and other junk before every reply
    enterCommand("tb");                      // the reply line read is the junk's first: NUL, 0xFF
    QCOMPARE(ReportLines().last(), QString(">") + QChar(ui::NulMark) + QChar(0xFF));
    QVERIFY(!Frm_editor->Memo_rep->toPlainText().contains(QChar(0)));
    // What a screen reader takes of the pane goes on to its end.
    QAccessibleTextInterface *read = QAccessible::queryAccessibleInterface(Frm_editor->Memo_rep)->textInterface();
    QVERIFY(read->text(0, read->characterCount()).endsWith(ReportLines().last()));

    // The display step of the receive timer, with more lines than the pane keeps.
    const int limit = TFrm_editor::ReportLineLimit;
    std::string flood;
    for (int i = 1; i <= limit + 700; ++i)
        flood += "line " + std::to_string(i) + "\r\n";
    Frm_editor->ShowReceivedText(flood);
    const QStringList lines = ReportLines();
    QCOMPARE(int(lines.size()), limit);
    QCOMPARE(Frm_editor->Memo_rep->blockCount(), limit);
    QCOMPARE(lines.last(), "> line " + QString::number(limit + 700) + " ");
    QCOMPARE(lines.first(), QString("> line 701 "));
    QVERIFY(windows.boxes().empty());
}

// A link error that the operator answers by closing the port leads back to a start
// screen that says the port is not connected and lets the operator choose another.
void EditorTest::linkErrorThatClosesThePortLeavesTheStartScreenReady()
{
    WindowHarness windows;
    SimLine line({1});
    Frm_start->Btn_start->click();
    QVERIFY(Frm_main->isVisible());
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("COM initialized"));
    QVERIFY(!Frm_start->CB_port->isEnabled());
    QVERIFY(line->waitIdle(3000));

    line->setFault(sim::Fault::Vanish, 0, true);
    RS_sendString("TS\r");
    QTRY_VERIFY_WITH_TIMEOUT(line->vanished(), 3000);
    windows.answer({Answer::Yes});
    enterCommand("tp");
    QCOMPARE(windows.boxTexts().filter("Close COM port now?").size(), 1);
    QCOMPARE(int(ComOpen), 0);
    QVERIFY(Frm_start->isVisible());
    QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("not connected"));
    QVERIFY(Frm_start->CB_port->isEnabled());
    QCOMPARE(QAccessible::queryAccessibleInterface(Frm_start->Lab_systemstatus)->text(QAccessible::Name),
             QString("Link status: not connected"));
    QCOMPARE(windows.unexpected(), 0);
}

void EditorTest::commandSetReference()
{
    WindowHarness windows;
    QVERIFY(!Frm_help->isVisible());
    QTest::mouseClick(Frm_main->Btn_help, Qt::LeftButton);
    QVERIFY(Frm_help->isVisible());
    QVERIFY(!Frm_help->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(Frm_help->windowTitle(), QString("Veltra Command Set"));

    const QStringList lines = Frm_help->Memo1->toPlainText().split('\n');
    QCOMPARE(lines.size(), 62);
    QCOMPARE(lines, TFrm_help::CommandList());
    QCOMPARE(lines.count(QString()), 5);
    QCOMPARE(lines.last(), QString());
    QVERIFY(lines.contains("FE \tFind edge (find origin position )"));
    QVERIFY(lines.contains("EF\tEcho OFF "));
    QCOMPARE(lines.filter(QRegularExpression("^[A-Z]{2} ?\t")).size(), 52);
    QCOMPARE(lines.filter(QRegularExpression(":$")).size(), 5);

    // Read-only: typing changes nothing.
    const QString text = Frm_help->Memo1->toPlainText();
    QVERIFY(Frm_help->Memo1->isReadOnly());
    QTest::keyClicks(Frm_help->Memo1, "XY");
    QTest::keyClick(Frm_help->Memo1, Qt::Key_Delete);
    QCOMPARE(Frm_help->Memo1->toPlainText(), text);

    // A second press while it is open only brings it to the front; closing hides it.
    QTest::mouseClick(Frm_main->Btn_help, Qt::LeftButton);
    QVERIFY(Frm_help->isVisible());
    QCOMPARE(Frm_help->Memo1->toPlainText(), text);
    Frm_help->close();
    QVERIFY(!Frm_help->isVisible());

    // Esc puts it away too.
    QTest::mouseClick(Frm_main->Btn_help, Qt::LeftButton);
    Frm_help->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frm_help));
    QTest::keyClick(Frm_help->Memo1, Qt::Key_Escape);
    QVERIFY(!Frm_help->isVisible());
}

void EditorTest::numberBeyondTheControllersRangeIsRefused()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    const QString longNumber = QString("1234567890").repeated(13).left(126);  // the command line keeps 128
    const QString refused = " is beyond the controller's range (-2147483648 to 2147483647); nothing sent";
    struct Case {
        QString typed;
        QString report;  // empty: sent
    };
    const Case cases[] = {
        {"MR" + longNumber, ">ERROR: the number 123456789012... (126 characters)" + refused},
        {"MR2147483648", ">ERROR: the number 2147483648" + refused},
        {"ma-2147483649", ">ERROR: the number -2147483649" + refused},
        {"MR2147483647", ""},
        {"MA-2147483648", ""},
        {"SV0000000000006000", ""},  // leading zeros: the value fits
    };
    for (const Case &c : cases) {
        ClearLineLog(line);
        enterCommand(c.typed);
        line->waitIdle(3000);
        const QString sent = QString::fromStdString(line.received());
        if (c.report.isEmpty()) {
            QCOMPARE(ReportLines().last(), ">" + c.typed.toUpper() + ", done.");
            QCOMPARE(sent, c.typed.toUpper() + "\r");
        } else {
            QCOMPARE(ReportLines().last(), c.report);
            QCOMPARE(sent, QString());
        }
    }
    QVERIFY(windows.boxes().empty());
}

QTEST_MAIN(EditorTest)
#include "test_editor.moc"
