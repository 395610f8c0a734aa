// The position monitor's poll on the real windows, against the simulated controllers
// over a pty. The poll timer is stopped and ticked by hand, so that each test knows
// exactly which ticks ran.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "shell/VeltraMain.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/LayoutRequests.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

using ui::Answer;

namespace {

// Shows the monitor with its timer stopped.
void showMonitor()
{
    Frm_position->showNormal();
    Frm_position->Timer1->stop();
}

void tick()
{
    Frm_position->Timer1Timer();
}

QColor windowColour(QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

}  // namespace

class PositionTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void valueField_data();
    void valueField();
    void moveShowsPositionAndLag();
    void failures_data();
    void failures();
    void failedSendOfTp();
    void strayBytesCostOneTick();
    void nothingSentWhenItMustNotPoll();
    void axisChangeColourNumberAndOneBeep();
    void editorTickHeldOffWhileTheMonitorsQuestionIsOpen();
    void menusDoNothingAndMergeIntoTheFrame();
};

void PositionTest::valueField_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("field");
    QTest::newRow("five zeros") << "P:+0000012345\r\n\x03"
                                << "+     12345";
    QTest::newRow("all zeros") << "P:+0000000000\r\n\x03"
                               << "+         0";
    QTest::newRow("negative") << "F:-0000000107\r\n\x03"
                              << "-       107";
    QTest::newRow("no zeros") << "P:-2147483648\r\n\x03"
                              << "-2147483648";
    QTest::newRow("zero after a digit stays") << "P:+0001000000\r\n\x03"
                                              << "+   1000000";
}

void PositionTest::valueField()
{
    QFETCH(QString, record);
    QFETCH(QString, field);
    QCOMPARE(QString::fromStdString(TFrm_position::ValueField(record.toStdString())), field);
}

void PositionTest::moveShowsPositionAndLag()
{
    WindowHarness windows;
    SimLine line({1}, true);
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMonitor();
    tick();
    QCOMPARE(Frm_position->Lab_pos1->text(), QString("+         0"));
    QCOMPARE(Frm_position->Lab_pos2->text(), QString("+         0"));
    QCOMPARE(Frm_position->Lab_info->text(), QString("ok"));

    // About 1.5 s of travel, so that several polls fall inside the move even on a busy machine.
    translate(ProgramLine(), "SV20000");
    translate(ProgramLine(), "SA100000");
    translate(ProgramLine(), "MN");
    translate(ProgramLine(), "MR30000");
    QTRY_VERIFY_WITH_TIMEOUT(line->moving(1), 2000);  // the command is still on its way at 9600 baud
    QSet<QString> positions;
    bool lagged = false;
    const QRegularExpression shape("^[+-] *[1-9][0-9]*$|^[+-] {9}0$");
    // New values repaint the values, not the window: nothing is laid out again (once
    // the windows shown above and what the commands changed in them have been laid out).
    SettleLayouts();
    LayoutRequests requests;
    Frm_position->installEventFilter(&requests);
    Frm_position->GroupBox1->installEventFilter(&requests);
    for (int i = 0; i < 40 && line->moving(1); ++i) {
        tick();
        QVERIFY2(shape.match(Frm_position->Lab_pos1->text()).hasMatch(), qPrintable(Frm_position->Lab_pos1->text()));
        QCOMPARE(Frm_position->Lab_pos1->text().size(), 11);
        positions << Frm_position->Lab_pos1->text();
        lagged = lagged || Frm_position->Lab_pos2->text().mid(1).trimmed() != "0";
        QTest::qWait(50);
    }
    QVERIFY2(positions.size() >= 3, "the position changes during the move");
    QCOMPARE(requests.count, 0);
    for (QLabel *value : {Frm_position->Lab_pos1, Frm_position->Lab_pos2})
        QVERIFY(value->fontMetrics().horizontalAdvance("-2147483647") <= value->contentsRect().width());
    QVERIFY2(lagged, "a following error shows while moving");
    QTRY_VERIFY(!line->moving(1));
    QTest::qWait(50);
    tick();
    QCOMPARE(Frm_position->Lab_pos1->text(), QString("+     30000"));
    QCOMPARE(line.commands(1).back(), std::string("TF"));
    QVERIFY(windows.boxes().empty());
}

void PositionTest::failures_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("p1");
    QTest::addColumn<bool>("p2");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("pos1");
    // A short record is a driver error (fewer bytes in time); a wrong first byte is
    // only a read error on screen. The question is answered No and No.
    QTest::newRow("short TP") << int(sim::Fault::ShortTp) << 1 << false << true << "TP read error"
                              << "p1";
    QTest::newRow("short TF") << int(sim::Fault::ShortTf) << 1 << false << false << "TF read error"
                              << "+         0";
    QTest::newRow("bad TP") << int(sim::Fault::BadTp) << 0 << true << true << "TP read error"
                            << "p1";
    QTest::newRow("bad TF") << int(sim::Fault::BadTf) << 0 << true << true << "TF read error"
                            << "+         0";
    // The line vanishes behind TP: its read fails, then sending TF fails.
    QTest::newRow("vanish") << int(sim::Fault::Vanish) << 2 << false << false << "TF send error"
                            << "p1";
}

void PositionTest::failures()
{
    QFETCH(int, fault);
    QFETCH(int, questions);
    QFETCH(bool, p1);
    QFETCH(bool, p2);
    QFETCH(QString, info);
    QFETCH(QString, pos1);
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMonitor();
    line->setFault(static_cast<sim::Fault>(fault), 1);
    for (int i = 0; i < questions; ++i)
        windows.answer({Answer::No, Answer::No});
    tick();

    QCOMPARE(Frm_position->CBox_p1->isChecked(), p1);
    QCOMPARE(Frm_position->CBox_p2->isChecked(), p2);
    QCOMPARE(Frm_position->Lab_info->text(), info);  // never "ok" after a failed read
    QCOMPARE(Frm_position->Lab_pos1->text(), pos1);
    QCOMPARE(windows.boxTexts().filter("Close COM port now?").size(), questions);
    QCOMPARE(windows.unexpected(), 0);
    QCOMPARE(int(RS_busy), 0);
    if (fault != int(sim::Fault::Vanish)) {
        // The queue was discarded: the next tick reads a fresh record.
        QVERIFY(line->waitIdle(3000));
        QCOMPARE(int(RS_inQueue()), 0);
    }
}

void PositionTest::failedSendOfTp()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMonitor();
    tick();
    QCOMPARE(Frm_position->Lab_info->text(), QString("ok"));
    line->setFault(sim::Fault::Vanish, 1);
    RS_sendString("MN\r");
    QTRY_VERIFY(line->vanished());
    QTest::qWait(20);
    windows.answer({Answer::No, Answer::No});
    tick();
    QCOMPARE(windows.boxTexts().filter("ERROR[sendstring]:writefile").size(), 1);
    QVERIFY(!Frm_position->CBox_p1->isChecked());
    QVERIFY(!Frm_position->CBox_p2->isChecked());
    QCOMPARE(Frm_position->Lab_info->text(), QString("TP send error"));
    QCOMPARE(Frm_position->Lab_pos2->text(), QString());  // TF step: box unticked, nothing sent
}

void PositionTest::strayBytesCostOneTick()
{
    // Three bytes nobody asked for (the echo of "EF" sent while the echo was on) lie in
    // the queue. The first tick reads its position record out of frame and discards the
    // queue; the next tick must read its records in frame.
    WindowHarness windows;
    SimLine line({1}, true);
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMonitor();
    RS_sendString("EN\r");
    RS_sendString("EF\r");
    QVERIFY(line->waitIdle(3000));
    QTRY_COMPARE(int(RS_inQueue()), 3);
    tick();
    // The rest of the position record may still be on its way when the queue is
    // discarded, or may have arrived (a busy machine): the following error's read then
    // fails as well, or reads its record in frame.
    QVERIFY2(QRegularExpression("^T[PF] read error$").match(Frm_position->Lab_info->text()).hasMatch(),
             qPrintable(Frm_position->Lab_info->text()));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(line->waitIdle(3000));
        QTest::qWait(30);
        tick();
        QCOMPARE(Frm_position->Lab_info->text(), QString("ok"));
        QCOMPARE(Frm_position->Lab_pos1->text(), QString("+         0"));
        QCOMPARE(Frm_position->Lab_pos2->text(), QString("+         0"));
    }
    QVERIFY(Frm_position->CBox_p1->isChecked());
    QVERIFY(Frm_position->CBox_p2->isChecked());
    QVERIFY(windows.boxes().empty());
}

void PositionTest::nothingSentWhenItMustNotPoll()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    ClearLineLog(line);

    Frm_position->Timer1->stop();
    Frm_position->showMinimized();
    tick();
    showMonitor();
    const uint8_t active = ActiveAxis;
    ActiveAxis = 0;
    tick();
    ActiveAxis = active;
    QCOMPARE(Frm_position->BlinkState(), 0);
    QCOMPARE(QString::fromStdString(line.received()), QString());

    // Both boxes unticked: nothing sent, both values emptied, the heartbeat still flips.
    Frm_position->CBox_p1->setChecked(false);
    Frm_position->CBox_p2->setChecked(false);
    tick();
    QCOMPARE(Frm_position->Lab_pos1->text(), QString());
    QCOMPARE(Frm_position->Lab_pos2->text(), QString());
    QCOMPARE(Frm_position->BlinkState(), 1);
    QCOMPARE(windowColour(Frm_position->Lab_counter), TFrm_position::AxisColor[1]);
    tick();
    QCOMPARE(windowColour(Frm_position->Lab_counter), TFrm_position::BlinkGrey);

    // Boxes ticked but the axis not connected: the same.
    Frm_position->CBox_p1->setChecked(true);
    Frm_position->CBox_p2->setChecked(true);
    AxisConnected[1] = 0;
    Frm_position->Lab_pos1->setText("x");
    tick();
    QCOMPARE(Frm_position->Lab_pos1->text(), QString());
    QCOMPARE(QString::fromStdString(line.received()), QString());
}

void PositionTest::axisChangeColourNumberAndOneBeep()
{
    WindowHarness windows;
    SimLine line({2, 5});
    QVERIFY(ConnectAsStart(line, {2, 5}, {.network = true, .active = 2}));
    showMonitor();
    const QColor first = windowColour(Frm_position->GroupBox1);
    int beeps = ui::BeepCount();
    tick();
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(windowColour(Frm_position->GroupBox1), QColor(0xFFD0D0));
    QCOMPARE(Frm_position->Lab_axis->text(), QString("2"));
    tick();
    QCOMPARE(ui::BeepCount(), beeps + 1);

    Frm_editor->RG_axis->setItemIndex(4);
    QCOMPARE(int(ActiveAxis), 5);
    beeps = ui::BeepCount();
    // The display follows even while the other poll holds the line (the editor's
    // receive tick sets RS_busy for the whole of its exchange, its link question
    // included); the monitor then shows "busy" and sends nothing.
    RS_busy = 1;
    ClearLineLog(line);
    tick();
    RS_busy = 0;
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(windowColour(Frm_position->GroupBox1), QColor(0x809FFF));
    QCOMPARE(Frm_position->Lab_axis->text(), QString("5"));
    QCOMPARE(Frm_position->Lab_info->text(), QString("busy"));
    QCOMPARE(QString::fromStdString(line.received()), QString());
    tick();
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(Frm_position->Lab_info->text(), QString("ok"));
    const auto polled = line.commands(5);
    QVERIFY(polled.size() >= 2);
    QCOMPARE(polled[polled.size() - 2] + polled.back(), std::string("TPTF"));

    // Outside network mode the display stays as it is.
    NetworkMode = 0;
    Frm_editor->RG_axis->setItemIndex(1);
    tick();
    QCOMPARE(Frm_position->Lab_axis->text(), QString("5"));
    QVERIFY(first != QColor(0x809FFF));
}

void PositionTest::editorTickHeldOffWhileTheMonitorsQuestionIsOpen()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMonitor();
    Frm_editor->RG_mode->setItemIndex(1);  // its receive timer runs every 100 ms
    line->setFault(sim::Fault::ShortTp, 1);
    uint32_t ticksBefore = 0, ticksAfter = 0;
    bool asked = false;
    ui::SetBoxResponder([&](const ui::BoxRecord &) {
        if (!asked) {
            asked = true;
            ticksBefore = Frm_editor->EditorTickCount();
            QTest::qWait(450);
            ticksAfter = Frm_editor->EditorTickCount();
        }
        return Answer::No;
    });
    tick();
    QVERIFY(asked);
    QCOMPARE(ticksAfter, ticksBefore);
    QTRY_VERIFY(Frm_editor->EditorTickCount() > ticksAfter);  // and runs again afterwards
    Frm_editor->RG_mode->setItemIndex(0);
}

void PositionTest::menusDoNothingAndMergeIntoTheFrame()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_main->showNormal();
    Frm_position->showNormal();
    auto menuTitles = [] {
        QStringList t;
        for (QAction *a : Frm_main->menuBar()->actions())
            t << a->text();
        return t;
    };
    Frm_main->mdiArea()->setActiveSubWindow(Frm_position);
    QTRY_VERIFY(menuTitles().contains("UpdateRate"));
    QVERIFY(menuTitles().contains("Options"));
    Frm_main->mdiArea()->setActiveSubWindow(Frm_editor);
    QTRY_VERIFY(!menuTitles().contains("UpdateRate"));

    ClearLineLog(line);
    for (QAction *a : {Frm_position->Option_a, Frm_position->N250, Frm_position->N300})
        a->trigger();
    QCOMPARE(Frm_position->Timer1->interval(), 250);
    QCOMPARE(QString::fromStdString(line.received()), QString());
    QCOMPARE(Frm_position->N250->text(), QString("250"));
    QCOMPARE(Frm_position->N300->text(), QString("300"));
}

QTEST_MAIN(PositionTest)
#include "test_position.moc"
