// The program without a mouse: the shortcuts beyond the captions, the mnemonics, and the
// names a screen reader says for controls whose text alone would not tell.
#include "console/VeltraEditor.h"
#include "console/VeltraHelp.h"
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "support/EventLoop.h"
#include "support/SimLine.h"
#include "support/WindowHarness.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// A shortcut reaches only the active window, so a test calls this before it sends keys to one.
// QVERIFY returns from this helper alone: a window that does not become active marks the test
// failed, but the caller runs on.
void activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Waits until the line is idle, so that the traffic of START is over before a test clears the log
// and counts the commands of its own step.
void startOnAxis1(SimLine &line)
{
    Frm_start->RG_StartOption->setItemIndex(1);
    Frm_start->RG_StageOption->setItemIndex(0);
    Frm_start->Btn_start->click();
    QVERIFY(Frm_main->isVisible());
    QVERIFY(line->waitIdle(3000));
}

}  // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }

    void ctrlQQuitsFromTheStartScreen()
    {
        WindowHarness windows;
        activate(Frm_start);
        QVERIFY(LoopEnds([] { QTest::keyClick(Frm_start, Qt::Key_Q, Qt::ControlModifier); }));
    }

    void f1ShowsTheCommandSetAndF5Updates()
    {
        WindowHarness windows;
        SimLine line({1});
        startOnAxis1(line);
        activate(Frm_main);
        QVERIFY(!Frm_help->isVisible());
        QTest::keyClick(Frm_main, Qt::Key_F1);
        QVERIFY(Frm_help->isVisible());

        // F1 has just shown the help window, so the main window is made active again before F5 is
        // sent to it.
        activate(Frm_main);
        line->clearLog();
        QTest::keyClick(Frm_main, Qt::Key_F5);
        // One query for each value panel of the row, in panel order: the reply to TY ends up in
        // panel 1 as "V=...", the reply to GL in panel 6.
        QCOMPARE(line.commands(1), (std::vector<std::string>{"TY", "TL", "GP", "GI", "GD", "GL"}));
        QVERIFY(Frm_main->StatusBar1->panelText(1).startsWith("V="));

        // The caption carries the mnemonic of the same command.
        QCOMPARE(QKeySequence::mnemonic(Frm_main->Btn_update->text()), QKeySequence(Qt::ALT | Qt::Key_U));
    }

    void mnemonicsAreMarkedInTheCaptions()
    {
        WindowHarness windows;
        for (QPushButton *b : {Frm_start->Btn_start, Frm_start->Btn_about, Frm_start->BtnQuit, Frm_main->Btn_update,
                               Frm_main->Btn_help, Frm_main->Btn_close})
            QVERIFY2(b->text().contains('&'), qPrintable(b->text()));
        // The accessible name is the caption as read, without the marker.
        QCOMPARE(Frm_main->Btn_close->accessibleName(), QString("E X I T"));
    }

    void namesThatSayWhatAControlIs()
    {
        WindowHarness windows;
        SimLine line({1});
        startOnAxis1(line);
        // Asks the accessibility interface, as a screen reader does, and not the widget's
        // property, so a name that the interface works out itself counts too.
        auto spoken = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
        QCOMPARE(spoken(Frm_main->StatusBar1->panel(1)), QString("Axis 1 velocity"));
        QCOMPARE(spoken(Frm_main->StatusBar4->panel(6)), QString("Axis 4 integration limit"));
        QCOMPARE(Frm_position->CBox_p1->accessibleName(), QString("Position poll"));
        QCOMPARE(Frm_position->CBox_p2->accessibleName(), QString("Following error poll"));
        QCOMPARE(Frm_start->Image1->accessibleName(), QString("Picture of the stage set-up"));

        QCOMPARE(Frm_editor->Btn_rep0->accessibleName(), QString("Send again: nothing"));
        Frm_editor->Edit_cmd->setText("tp");
        QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
        Frm_editor->Edit_cmd->setText("mr 100");
        QTest::keyClick(Frm_editor->Edit_cmd, Qt::Key_Return);
        // The buttons hold the history with the newest command first. After "tp" and then "mr
        // 100", Btn_rep0 and But_rep1 both repeat "mr 100", Btn_rep2 repeats "tp", and Btn_rep3
        // has nothing to send yet because only two commands were entered.
        QCOMPARE(Frm_editor->Btn_rep0->accessibleName(), QString("Send again: mr 100"));
        QCOMPARE(Frm_editor->But_rep1->accessibleName(), QString("Send again: mr 100"));
        QCOMPARE(Frm_editor->Btn_rep2->accessibleName(), QString("Send again: tp"));
        QCOMPARE(Frm_editor->Btn_rep3->accessibleName(), QString("Send again: nothing"));
    }
};

QTEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
