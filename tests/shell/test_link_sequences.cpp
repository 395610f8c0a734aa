// Sequences of commands from the main window (Set to default, Update) when the line
// fails under them: once the operator has closed the port on a link error, the rest of
// the sequence is neither sent nor asked about again; with the port kept open, the
// sequence goes on and every failure asks.
#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/PortNamesGuard.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QtTest>
#include <memory>

using ui::Answer;

namespace {

void startTwoAxes(SimLine &line)
{
    Frm_start->RG_StartOption->setItemIndex(1);
    Frm_start->RG_StageOption->setItemIndex(0);
    Frm_start->Btn_start->click();
    QVERIFY(Frm_main->isVisible());
    QVERIFY(line->waitIdle(3000));
}

// The line vanishes (the adapter is pulled) before the operator's next command.
void pullTheCable(SimLine &line)
{
    line->setFault(sim::Fault::Vanish, 0, true);
    RS_sendString("TS\r");
    QTRY_VERIFY_WITH_TIMEOUT(line->vanished(), 3000);
}

int closeQuestions(const WindowHarness &windows)
{
    return static_cast<int>(windows.boxTexts().filter("Close COM port now?").size());
}

}  // namespace

class LinkSequencesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }

    void closingThePortEndsTheSequence_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("Set to default") << 0;
        QTest::newRow("Update") << 1;
    }
    void closingThePortEndsTheSequence()
    {
        QFETCH(int, command);
        WindowHarness windows;
        SimLine line({1, 2});
        startTwoAxes(line);
        pullTheCable(line);
        windows.answer({Answer::Yes});
        if (command == 0)
            Frm_main->Settodefault1->trigger();
        else
            Frm_main->Btn_update->click();
        QCOMPARE(closeQuestions(windows), 1);
        QCOMPARE(windows.unexpected(), 0);
        QCOMPARE(int(ComOpen), 0);
        QVERIFY(Frm_start->isVisible());
        QVERIFY(!Frm_main->isVisible());
    }

    // Kept open ("No", then "No" to disconnecting), every remaining command still goes
    // out and fails on its own.
    void keepingThePortOpenGoesOn()
    {
        WindowHarness windows;
        SimLine line({1, 2});
        startTwoAxes(line);
        pullTheCable(line);
        for (int i = 0; i < 10; ++i)
            windows.answer({Answer::No, Answer::No});
        Frm_main->Settodefault1->trigger();
        QCOMPARE(closeQuestions(windows), 10);
        QCOMPARE(windows.unexpected(), 0);
        QCOMPARE(int(ComOpen), 1);
    }

    // The cable pulled and the port kept ("No", "No"): the port is dead. With the device
    // back behind the same name, E X I T and START open the port again by its name and
    // search on it; the start screen says so.
    void startOpensAHungUpPortAgain()
    {
        WindowHarness windows;
        PortNamesGuard names;
        auto first = std::make_unique<SimControllers>(std::vector<int>{1, 2});
        PortNames[1] = first->server().slavePath();
        Frm_start->RG_StartOption->setItemIndex(1);
        Frm_start->Btn_start->click();
        QVERIFY(Frm_main->isVisible());
        QCOMPARE(int(ActiveAxis), 1);
        Frm_position->stopPoll();
        (*first)->setFault(sim::Fault::Vanish, 0, true);
        RS_sendString("TS\r");
        QTRY_VERIFY_WITH_TIMEOUT((*first)->vanished(), 3000);
        windows.answer({Answer::No, Answer::No});
        QTest::keyClicks(Frm_editor->Edit_cmd, "TP");
        QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
        QCOMPARE(closeQuestions(windows), 1);
        QCOMPARE(int(ComOpen), 1);

        // The device back, as a new one behind the same name.
        first.reset();
        SimControllers second({1, 2});
        PortNames[1] = second.server().slavePath();
        windows.clearBoxes();
        Frm_main->Btn_close->click();  // E X I T
        QVERIFY(Frm_start->isVisible());
        Frm_start->Btn_start->click();
        QCOMPARE(windows.boxTexts(), QStringList());
        QCOMPARE(Frm_start->Lab_systemstatus->text(), QString("COM opened again: the line had been cut"));
        QVERIFY(Frm_main->isVisible());
        QCOMPARE(int(ActiveAxis), 1);
        QVERIFY(second.selections(1) >= 1);  // the search went out on the new device
        QCOMPARE(windows.unexpected(), 0);
    }
};

QTEST_MAIN(LinkSequencesTest)
#include "test_link_sequences.moc"
