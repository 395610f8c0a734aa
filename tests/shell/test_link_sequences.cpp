// Sequences of commands from the main window (Set to default, Update) when the line
// fails under them: once the operator has closed the port on a link error, the rest of
// the sequence is neither sent nor asked about again; with the port kept open, the
// sequence goes on and every failure asks.
#include "console/VeltraEditor.h"
#include "link/SerialDriver.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"

#include <QPushButton>
#include <QtTest>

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
};

QTEST_MAIN(LinkSequencesTest)
#include "test_link_sequences.moc"
