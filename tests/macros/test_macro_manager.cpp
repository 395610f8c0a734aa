// The macro manager driven through its controls against the simulated controllers.
#include "MacroLine.h"

#include "console/VeltraPosition.h"
#include "macros/VeltraMacro.h"
#include "shell/VeltraMain.h"
#include "support/WindowHarness.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// Brings the macro manager forward as the main window's "Macro" button does.
void showMacroManager()
{
    Frm_main->showNormal();
    Frm_main->Btn_macro->click();
    QVERIFY(Frm_macro->isVisible() && !Frm_macro->isMinimized());
}

// Clicks the text cell of grid row `row` with the mouse, as the operator does.
void clickRow(int row)
{
    QTableWidget *grid = Frm_macro->StringGrid1;
    const QTableWidgetItem *item = grid->item(row - 1, 0);
    grid->scrollToItem(item);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
}

QString busyText()
{
    return Frm_macro->Panel2->text();
}

bool busyIdle()
{
    return busyText().isEmpty() &&
           Frm_macro->Panel2->palette().color(QPalette::Window) == Frm_macro->palette().color(QPalette::Button);
}

}  // namespace

class MacroManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { InitApplication(); }
    void controlsAndGrid();
    void readListShowsTheControllersMacros();
    void readListWithoutMacros();
    void readListWithBadListingNumbers();
    void aReadCutShortShowsNothingAsTheControllers();
    void storeReachesTheControllerAndListsBack();
    void storeSendsOnlyWhatTheOperatorTyped();
    void storeAndExecuteRefuseBadNumbers_data();
    void storeAndExecuteRefuseBadNumbers();
    void leavingABadNumberKeepsTheMacroText();
    void executeRunsAMacroAndStopInterruptsIt();
    void clearListAndClearZero();
    void activationAfterAnAxisChangeClearsTheList();
};

void MacroManagerTest::controlsAndGrid()
{
    WindowHarness windows;
    QCOMPARE(Frm_macro->windowTitle(), QString("Veltra Macro Manager"));
    QVERIFY(Frm_macro->isMinimized());
    const struct {
        QPushButton *button;
        const char *caption;
        const char *hint;
    } buttons[] = {
        {Frm_macro->Btn_read, "Read List ", "Load macros from Veltra"},
        {Frm_macro->Btn_clear, "CLR List ", ""},
        {Frm_macro->Btn_store, "Store", "Transfer this to Veltra"},
        {Frm_macro->Btn_execute, "Execute", ""},
        {Frm_macro->Btn_stop, "STOP", "Stop running macro"},
        {Frm_macro->Btn_next, "Next", ""},
        {Frm_macro->Btn_clearZero, "CLR Zero", ""},
        {Frm_macro->Btn_close, "CLOSE", ""},
    };
    showMacroManager();
    int lastX = -1;
    for (const auto &b : buttons) {
        QCOMPARE(b.button->text(), QString(b.caption));
        QCOMPARE(b.button->toolTip(), QString(b.hint));
        QCOMPARE(b.button->accessibleName(), QString(b.caption).trimmed());
        QCOMPARE(b.button->parentWidget(), Frm_macro->Panel1);
        QVERIFY2(b.button->x() > lastX, b.caption);  // left to right in this order
        lastX = b.button->x();
    }
    QCOMPARE(Frm_macro->Button2->text(), QString("Store"));
    QCOMPARE(Frm_macro->Button2->toolTip(), QString("Transfer this to Veltra"));
    QCOMPARE(Frm_macro->Edit2->maxLength(), 2);
    // Fixed pitch as the operator sees it: digits and letters of equal width in the font
    // actually drawn (a font flag says nothing about that on every system).
    const QFontMetricsF digits(Frm_macro->Edit2->font());
    QCOMPARE(digits.horizontalAdvance("1111"), digits.horizontalAdvance("8888"));
    QCOMPARE(digits.horizontalAdvance("MR+1"), digits.horizontalAdvance("WS 0"));
    QCOMPARE(digits.horizontalAdvance("MR+1"), 4 * digits.horizontalAdvance(QChar('0')));
    QCOMPARE(Frm_macro->Label1->text(), QString("Macro Zero (AutoStart) ="));

    // The grid: header row, fixed column with the numbers right-aligned in three places.
    QCOMPARE(Frm_macro->StringGrid1->rowCount() + 1, 32);
    QCOMPARE(Frm_macro->cell(1, 0), QString(" List of internal Macro Commands"));
    QCOMPARE(Frm_macro->cell(0, 0), QString());
    QCOMPARE(Frm_macro->cell(0, 1), QString("  1"));
    QCOMPARE(Frm_macro->cell(0, 12), QString(" 12"));
    QCOMPARE(Frm_macro->cell(0, 31), QString(" 31"));
    QCOMPARE(Frm_macro->StringGrid1->verticalHeader()->width(), 40);
    QCOMPARE(Frm_macro->StringGrid1->columnWidth(0), 600);
    QCOMPARE(Frm_macro->StringGrid1->rowHeight(0), 18);
    QVERIFY(Frm_macro->StringGrid1->editTriggers() == QAbstractItemView::NoEditTriggers);
    QVERIFY(busyIdle());

    // Activated with no controller found: nothing to clear.
    QCOMPARE(Frm_macro->Edit2->text(), QString("1"));
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("Lab_zero"));
    // The first activation after a controller was found empties both fields ("1" included).
    Frm_macro->showMinimized();
    ActiveAxis = 1;
    showMacroManager();
    QCOMPARE(Frm_macro->Edit2->text(), QString());
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("---"));

    Frm_macro->Btn_close->click();
    QVERIFY(Frm_macro->isMinimized());
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::readListShowsTheControllersMacros()
{
    WindowHarness windows;
    SimLine line({1});
    line->setMacro(1, 0, "MN,MR1000");
    line->setMacro(1, 1, "MR1000,WS");
    line->setMacro(1, 3, "MA0");  // listed as MA+0000000
    line->setMacro(1, 12, "SV-50,MR-100,MR-0");
    line->setMacro(1, 31, "AB");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();

    Frm_macro->Btn_read->click();
    QCOMPARE(line.commands(1), (std::vector<std::string>{"TZ", "TM"}));
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("MN,MR+0001000"));  // as listed, untrimmed
    QCOMPARE(QAccessible::queryAccessibleInterface(Frm_macro->Lab_zero)->text(QAccessible::Name),
             QString("Macro zero: MN,MR+0001000"));
    QCOMPARE(Frm_macro->cell(1, 1), QString("MR1000,WS"));
    QCOMPARE(Frm_macro->cell(1, 3), QString("MA0"));
    QCOMPARE(Frm_macro->cell(1, 12), QString("SV-50,MR-100,MR-0"));
    QCOMPARE(Frm_macro->cell(1, 31), QString("AB"));
    QCOMPARE(Frm_macro->cell(0, 3), QString(" 03"));  // the number field as received
    QCOMPARE(Frm_macro->cell(1, 2), QString());
    QCOMPARE(Frm_macro->cell(0, 2), QString("  2"));
    QCOMPARE(int(Frm_macro->listAxis()), 1);
    QCOMPARE(Frm_macro->Edit2->text(), QString("1"));
    QCOMPARE(Frm_macro->Edit1->text(), QString("MR1000,WS"));
    QVERIFY(busyIdle());

    // Moving the current cell copies the row into the edit fields.
    clickRow(12);
    QCOMPARE(Frm_macro->Edit2->text(), QString("12"));
    QCOMPARE(Frm_macro->Edit1->text(), QString("SV-50,MR-100,MR-0"));
    QVERIFY(Frm_macro->Edit1->hasFocus() || !QApplication::focusWidget());
    QTest::keyClick(Frm_macro->StringGrid1, Qt::Key_Down);
    QCOMPARE(Frm_macro->Edit2->text(), QString("13"));
    QCOMPARE(Frm_macro->Edit1->text(), QString());
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::readListWithoutMacros()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    QElapsedTimer t;
    t.start();
    Frm_macro->Btn_read->click();
    // Two reads that time out (TZ and the listing's first line) and the pause between.
    QVERIFY(t.elapsed() >= 820 + 300 + 820);
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("not defined"));
    for (int r = 1; r <= 31; ++r)
        QCOMPARE(Frm_macro->cell(1, r), QString());
    QCOMPARE(int(Frm_macro->listAxis()), 1);
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::aReadCutShortShowsNothingAsTheControllers()
{
    WindowHarness windows;
    SimLine line({1});
    for (int n = 1; n <= 5; ++n)
        line->setMacro(1, n, "MR" + std::to_string(n * 1000) + ",WS,MA0");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    line->setFault(sim::Fault::VanishInListing, 1);  // the line goes in the middle of the listing
    windows.answer({ui::Answer::Yes});               // close the port
    Frm_macro->Btn_read->click();
    QVERIFY(line->vanished());
    for (int r = 1; r <= 31; ++r)
        QCOMPARE(Frm_macro->cell(1, r), QString());
    QVERIFY2(busyText().trimmed().startsWith("Reading failed: ") && busyText().endsWith("; nothing of it is shown"),
             qPrintable(busyText()));
    QCOMPARE(windows.boxes().size(), std::size_t(1));
    QCOMPARE(windows.boxes()[0].buttons, ui::Buttons::YesNo);
    QVERIFY2(windows.boxes()[0].text.endsWith("\n Close COM port now?"), qPrintable(windows.boxes()[0].text));
    QCOMPARE(int(ComOpen), 0);
    QCOMPARE(windows.unexpected(), 0);
}

void MacroManagerTest::readListWithBadListingNumbers()
{
    // The listing brings lines numbered 00, 40 and -5 before the macros and "?x" after.
    WindowHarness windows;
    SimLine line({1});
    line->setMacro(1, 2, "MR2000");
    line->setMacro(1, 4, "MR+4");
    line->setFault(sim::Fault::BadListing, 1);
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    Frm_macro->Btn_read->click();

    QCOMPARE(windows.boxTexts(),
             QStringList({"Macros over 31 not allowed", "Macro number \" ?x\" in the list is not a number"}));
    QCOMPARE(windows.boxes()[0].icon, ui::Icon::Information);
    QCOMPARE(windows.boxes()[1].icon, ui::Icon::Error);
    QCOMPARE(Frm_macro->cell(1, 2), QString("MR2000"));
    QCOMPARE(Frm_macro->cell(1, 4), QString("MR4"));
    for (int r : {1, 3, 5, 31})  // 00 and -5 are ignored, 40 has no row
        QCOMPARE(Frm_macro->cell(1, r), QString());
    // The reading stopped: the list names no controller, and the strip is idle again.
    QCOMPARE(int(Frm_macro->listAxis()), 0);
    QVERIFY(busyIdle());
}

void MacroManagerTest::storeReachesTheControllerAndListsBack()
{
    WindowHarness windows;
    SimLine line({1});
    line->setMacro(1, 12, "MR5");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    Frm_macro->Btn_read->click();
    clickRow(12);
    QVERIFY(Frm_position->Timer1->isActive());

    const QString text = "MR-100,WS,MA0,WA250";
    Frm_macro->Edit1->setText(text);
    line->clearLog();
    QElapsedTimer t;
    t.start();
    QTest::keyClick(Frm_macro->Edit1, Qt::Key_Return);  // Enter stores
    const qint64 took = t.elapsed();
    const std::string command = "MD12," + text.toStdString();
    QCOMPARE(line.commands(1), std::vector<std::string>{command});
    QVERIFY(took >= qint64(command.size()) * 10);  // the pause for the controller
    QCOMPARE(line->macro(1, 12), text.toStdString());
    QCOMPARE(Frm_macro->cell(1, 12), QString("changed"));
    QVERIFY(busyIdle());
    QVERIFY(Frm_position->Timer1->isActive());  // the poll runs again

    // The small Store button does the same; the row written is the selected one.
    Frm_macro->Edit2->setText("5");
    Frm_macro->Edit1->setText("AB");
    Frm_macro->Button2->click();
    QCOMPARE(line->macro(1, 5), std::string("AB"));
    QCOMPARE(Frm_macro->cell(1, 5), QString());

    Frm_macro->Btn_read->click();
    QCOMPARE(Frm_macro->cell(1, 12), text);  // listed back unchanged
    QCOMPARE(Frm_macro->cell(1, 5), QString("AB"));

    // A click on another row that is still queued when Store is pressed is taken while the
    // busy strip is painted; it must not change what is stored, nor where.
    clickRow(12);
    Frm_macro->Edit1->setText("MR7");
    QTableWidget *grid = Frm_macro->StringGrid1;
    const QPoint row5 = grid->visualItemRect(grid->item(4, 0)).center();
    const QPointF global = grid->viewport()->mapToGlobal(row5);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            grid->viewport(), new QMouseEvent(type, row5, global, Qt::LeftButton,
                                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {}));
    Frm_macro->Btn_store->click();
    QCOMPARE(line->macro(1, 12), std::string("MR7"));
    QCOMPARE(line->macro(1, 5), std::string("AB"));
    QCOMPARE(Frm_macro->Edit2->text(), QString("5"));  // the click was taken, after the store
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::storeSendsOnlyWhatTheOperatorTyped()
{
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    QCoreApplication::processEvents();  // the window takes its activation first
    Frm_macro->Edit2->setText("3");
    Frm_macro->Edit1->setText("SV5,MR");
    Frm_macro->Edit1->setFocus();
    QTest::keyClick(Frm_macro->Edit1, Qt::Key_End);

    // A character with no byte on the line is refused where it is pasted (it was stored
    // as "?"); "-5000" copied from a manual that typeset the minus as an en dash is
    // taken with the '-' the controller reads as a sign.
    const int beeps = ui::BeepCount();
    QApplication::clipboard()->setText(QString::fromUtf8("5\u20ac"));
    QTest::keyClick(Frm_macro->Edit1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Frm_macro->Edit1->text(), QString("SV5,MR"));
    QCOMPARE(ui::BeepCount(), beeps + 1);

    QApplication::clipboard()->setText(QString::fromUtf8("\u20135000"));
    QTest::keyClick(Frm_macro->Edit1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Frm_macro->Edit1->text(), QString("SV5,MR-5000"));
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QTest::keyClick(Frm_macro->Edit1, Qt::Key_Return);
    QCOMPARE(line->macro(1, 3), std::string("SV5,MR-5000"));
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::storeAndExecuteRefuseBadNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("storeBox");
    QTest::newRow("empty") << ""
                           << "MR100"
                           << "Macro number \"\" is not a number from 0 to 31";
    QTest::newRow("letters") << "ab"
                             << "MR100"
                             << "Macro number \"ab\" is not a number from 0 to 31";
    QTest::newRow("over 31") << "32"
                             << "MR100"
                             << "Macro number \"32\" is not a number from 0 to 31";
    QTest::newRow("negative") << "-1"
                              << "MR100"
                              << "Macro number \"-1\" is not a number from 0 to 31";
    QTest::newRow("one character") << "5"
                                   << "M"
                                   << "No macro defined";
}

void MacroManagerTest::storeAndExecuteRefuseBadNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, storeBox);
    WindowHarness windows;
    SimLine line({1});
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    Frm_macro->Edit2->setText(number);
    Frm_macro->Edit1->setText(text);
    Frm_macro->Btn_store->click();
    QCOMPARE(windows.boxTexts(), QStringList{storeBox});
    QVERIFY(busyIdle());
    if (storeBox != "No macro defined") {
        windows.clearBoxes();
        Frm_macro->Btn_execute->click();
        QCOMPARE(windows.boxTexts(), QStringList{storeBox});
    }
    QCOMPARE(Frm_macro->Edit1->text(), text);  // the operator's text stays
    QCOMPARE(line.received(), std::string());  // nothing went out
}

void MacroManagerTest::leavingABadNumberKeepsTheMacroText()
{
    WindowHarness windows;
    showMacroManager();
    Frm_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Frm_main));
    Frm_macro->Edit1->setText("MR1000,WS");
    for (const char *typed : {"", "x", "7"}) {
        windows.clearBoxes();
        Frm_macro->Edit2->setFocus(Qt::TabFocusReason);
        Frm_macro->Edit2->setText(typed);
        QTest::keyClick(Frm_macro->Edit2, Qt::Key_Tab);  // focus leaves for the next control
        QVERIFY(!Frm_macro->Edit2->hasFocus());
        const QStringList expected = QString(typed) == "7"
                                         ? QStringList()
                                         : QStringList{QString("Macro number \"%1\" is not a number").arg(typed)};
        QCOMPARE(windows.boxTexts(), expected);
        QCOMPARE(Frm_macro->Edit1->text(), QString("MR1000,WS"));
    }
}

void MacroManagerTest::executeRunsAMacroAndStopInterruptsIt()
{
    WindowHarness windows;
    SimLine line({1});
    // Moves 2000 counts at a time, for ever.
    line->setMacro(1, 5, "MN,MR2000,WS,RP");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    Frm_main->Btn_ponline->click();
    QVERIFY(!Frm_position->isMinimized());

    Frm_macro->Edit2->setText("5");
    Frm_macro->Btn_execute->click();
    QVERIFY(Frm_position->isMinimized());  // the monitor leaves the line to the macro
    QCOMPARE(line.commands(1), std::vector<std::string>{"EM5"});
    QTRY_VERIFY_WITH_TIMEOUT(line->position(1) > 2000, 5000);  // the second round runs

    Frm_macro->Btn_stop->click();
    QCOMPARE(line.received().substr(line.received().size() - 3), std::string("xx\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!line->moving(1), 3000);  // the move under way ends ...
    QTest::qWait(100);                                 // (the servo settles within 30 ms)
    const long stopped = line->position(1);
    QTest::qWait(800);  // ... and no new round starts (one round takes about 0.4 s)
    QCOMPARE(line->position(1), stopped);
    QVERIFY(!line->moving(1));
    QCOMPARE(stopped % 2000, 0L);
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::clearListAndClearZero()
{
    WindowHarness windows;
    SimLine line({1});
    line->setMacro(1, 0, "MN");
    line->setMacro(1, 7, "MR7");
    QVERIFY(ConnectAsStart(line, {1}, {.network = false, .active = 1}));
    showMacroManager();
    Frm_macro->Btn_read->click();
    QCOMPARE(Frm_macro->cell(1, 7), QString("MR7"));
    line->clearLog();

    Frm_macro->Btn_clear->click();
    QCOMPARE(Frm_macro->cell(1, 7), QString());
    QCOMPARE(Frm_macro->cell(0, 7), QString(" 07"));  // the fixed column keeps what it shows
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("---"));
    QCOMPARE(line.received(), std::string());  // the controller is untouched
    QCOMPARE(line->macro(1, 7), std::string("MR7"));

    Frm_macro->Lab_zero->setText("MN");
    Frm_macro->Btn_clearZero->click();
    QCOMPARE(line.commands(1), std::vector<std::string>{"MD0"});
    QCOMPARE(line->macro(1, 0), std::string());
    QCOMPARE(line->macro(1, 7), std::string("MR7"));
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("---"));
    QVERIFY(windows.boxes().empty());
}

void MacroManagerTest::activationAfterAnAxisChangeClearsTheList()
{
    WindowHarness windows;
    SimLine line({1, 2});
    line->setMacro(1, 4, "MR4");
    QVERIFY(ConnectAsStart(line, {1, 2}, {.network = true, .active = 1}));
    showMacroManager();
    Frm_macro->Btn_read->click();
    QCOMPARE(Frm_macro->cell(1, 4), QString("MR4"));

    // Next steps to the next connected axis; the list stays while the window stays active.
    Frm_macro->Btn_next->click();
    QCOMPARE(int(ActiveAxis), 2);
    QCOMPARE(Frm_macro->cell(1, 4), QString("MR4"));

    // Activated again (after another window) with the same axis: nothing changes.
    Frm_macro->Btn_next->click();
    QCOMPARE(int(ActiveAxis), 1);
    const QString number = Frm_macro->Edit2->text(), text = Frm_macro->Edit1->text();
    QVERIFY(!number.isEmpty());
    Frm_main->Btn_editor->click();
    Frm_main->Btn_macro->click();
    QCOMPARE(Frm_macro->cell(1, 4), QString("MR4"));
    QCOMPARE(Frm_macro->Edit2->text(), number);
    QCOMPARE(Frm_macro->Edit1->text(), text);

    // Activated after the editor made axis 2 active: the list and both fields empty.
    Frm_main->Btn_editor->click();
    Frm_editor->RG_axis->setItemIndex(1);
    QCOMPARE(int(ActiveAxis), 2);
    Frm_main->Btn_macro->click();
    QCOMPARE(Frm_macro->cell(1, 4), QString());
    QCOMPARE(Frm_macro->Lab_zero->text(), QString("---"));
    QCOMPARE(Frm_macro->Edit1->text(), QString());
    QCOMPARE(Frm_macro->Edit2->text(), QString());
    QVERIFY(windows.boxes().empty());
}

QTEST_MAIN(MacroManagerTest)
#include "test_macro_manager.moc"
