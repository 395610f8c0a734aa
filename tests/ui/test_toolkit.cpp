// The toolkit layer: the radio group's change rule, the status row, the boxes and the
// text of the line's edit fields, the slot of a live value, the drop-down list built when
// it first opens.
#include "ui/Dialogs.h"
#include "ui/DropDown.h"
#include "ui/FixedSlot.h"
#include "ui/LineText.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"
#include "tests/support/LayoutRequests.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

class ToolkitTest : public QObject
{
    Q_OBJECT
private slots:
    void radioGroupFiresOnEveryChangeOnly();
    void radioGroupOperatorClicks();
    void radioGroupHandlerMaySelectAgain();
    void radioGroupIsRadioButtonsToAssistiveTechnology();
    void radioGroupKeyboard();
    void statusRowPanels();
    void fixedSlotKeepsTextChangesFromTheLayouts();
    void responderRecordsAndAnswers();
    void realBoxAnswersAndDefaults();
    void lineFieldTakesOnlyCharactersWithAByte_data();
    void lineFieldTakesOnlyCharactersWithAByte();
    void lineTextKeepsEveryByte();
    void lineFieldSelectsItsTextOnEntry();
    void dropDownBuildsItsListWhenItFirstOpens();
};

void ToolkitTest::radioGroupFiresOnEveryChangeOnly()
{
    ui::RadioGroup group("Mode", {"a", "b", "c"}, 1);
    QList<int> seen;
    connect(&group, &ui::RadioGroup::changed, this, [&] { seen << group.itemIndex(); });
    QCOMPARE(group.itemIndex(), -1);
    group.setItemIndex(1);
    group.setItemIndex(1);  // already selected: nothing
    group.setItemIndex(2);
    group.setItemIndex(-1);  // none selected is a change too
    group.setItemIndex(-1);
    group.setItemIndex(7);  // out of range reads as none: no change
    QCOMPARE(seen, (QList<int>{1, 2, -1}));
    QVERIFY(!group.button(0)->isChecked() && !group.button(1)->isChecked() && !group.button(2)->isChecked());
}

void ToolkitTest::radioGroupOperatorClicks()
{
    ui::RadioGroup group("Active Controller", {"1", "2", "3", "4"}, 2);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    int fired = 0;
    connect(&group, &ui::RadioGroup::changed, this, [&] { ++fired; });
    QTest::mouseClick(group.button(2), Qt::LeftButton);
    QCOMPARE(group.itemIndex(), 2);
    QCOMPARE(fired, 1);
    QTest::mouseClick(group.button(2), Qt::LeftButton);  // the selected item again
    QCOMPARE(fired, 1);
    QVERIFY(group.button(2)->isChecked());
    QTest::mouseClick(group.button(0), Qt::LeftButton);
    QCOMPARE(fired, 2);
    QVERIFY(!group.button(2)->isChecked());
    QCOMPARE(group.itemText(3), QString("4"));
}

void ToolkitTest::radioGroupHandlerMaySelectAgain()
{
    // A handler that selects the item that fired it sees no second event; one that
    // selects another item runs once more, nested, and then stops.
    ui::RadioGroup group("Axes", {"1", "2", "3"}, 3);
    QList<int> seen;
    connect(&group, &ui::RadioGroup::changed, this, [&] {
        seen << group.itemIndex();
        if (group.itemIndex() == 0)
            group.setItemIndex(0);
        if (group.itemIndex() == 2)
            group.setItemIndex(1);
    });
    group.setItemIndex(0);
    QCOMPARE(seen, (QList<int>{0}));
    group.setItemIndex(2);
    QCOMPARE(seen, (QList<int>{0, 2, 1}));
    QCOMPARE(group.itemIndex(), 1);
}

void ToolkitTest::radioGroupIsRadioButtonsToAssistiveTechnology()
{
    ui::RadioGroup group(" Veltra Selection", {"1", "2"}, 2);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    QCOMPARE(QAccessible::queryAccessibleInterface(&group)->text(QAccessible::Name), QString("Veltra Selection"));
    for (int i = 0; i < group.count(); ++i) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(group.button(i));
        QCOMPARE(item->role(), QAccessible::RadioButton);
        QCOMPARE(item->text(QAccessible::Name), group.itemText(i));
    }
    // Exclusive to the screen reader, and still able to show no selection.
    group.setItemIndex(1);
    QVERIFY(QAccessible::queryAccessibleInterface(group.button(1))->state().checked);
    group.setItemIndex(-1);
    QVERIFY(!group.button(0)->isChecked() && !group.button(1)->isChecked());
    QCOMPARE(QAccessible::queryAccessibleInterface(group.button(1))->role(), QAccessible::RadioButton);
}

void ToolkitTest::radioGroupKeyboard()
{
    // Two groups in one window: Tab goes from group to group, the arrows move and select
    // within one, and each selection made by a key fires once.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *first = new ui::RadioGroup("Start Options :", {"a", "b", "c"}, 1, &window);
    auto *second = new ui::RadioGroup("Initialize to :", {"x", "y"}, 1, &window);
    layout->addWidget(first);
    layout->addWidget(second);
    first->setItemIndex(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QList<int> seen;
    connect(first, &ui::RadioGroup::changed, this, [&] { seen << first->itemIndex(); });

    first->button(0)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(first->itemIndex(), 1);
    QCOMPARE(QApplication::focusWidget(), first->button(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(first->itemIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(first->itemIndex(), 1);
    QCOMPARE(seen, (QList<int>{1, 2, 1}));

    // Tab leaves the group for the next one, landing on its first item (none selected).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second->button(0));
    QCOMPARE(second->itemIndex(), -1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(second->itemIndex(), 0);
    // And Shift+Tab comes back to the selected item of the first group.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), first->button(1));
}

void ToolkitTest::statusRowPanels()
{
    ui::StatusRow row({20, 85, 50});
    QCOMPARE(row.panelCount(), 3);
    row.setPanelText(1, "V=6000");
    QCOMPARE(row.panelText(1), QString("V=6000"));
    QCOMPARE(row.panel(1)->accessibleName(), QString("V=6000"));
    QCOMPARE(row.panel(0)->width(), 20);
    QCOMPARE(row.panelText(9), QString());  // out of range reads as empty, writes nothing
    row.setPanelText(9, "x");
}

void ToolkitTest::fixedSlotKeepsTextChangesFromTheLayouts()
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *group = new QGroupBox("Values", &window);
    auto *grid = new QGridLayout(group);
    auto *slotted = new QLabel("0");
    slotted->setMinimumWidth(slotted->fontMetrics().horizontalAdvance(QString(12, '0')));
    auto *plain = new QLabel("0", group);
    grid->addWidget(new ui::FixedSlot(slotted, group), 0, 0);
    grid->addWidget(plain, 1, 0);
    outer->addWidget(group);
    window.resize(300, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SettleLayouts();

    LayoutRequests requests;
    window.installEventFilter(&requests);
    group->installEventFilter(&requests);
    for (int value : {7, -123456, 2147483647, 0}) {
        slotted->setText(QString::number(value));
        QCoreApplication::processEvents();
    }
    QCOMPARE(requests.count, 0);
    QCOMPARE(slotted->text(), QString("0"));
    // The same change in a label laid out directly does reach the layouts.
    plain->setText("-123456");
    QCoreApplication::processEvents();
    QVERIFY(requests.count > 0);

    // The content takes the slot's room as the window grows and shrinks.
    for (int width : {520, 260}) {
        window.resize(width, 120);
        QCoreApplication::processEvents();
        QCOMPARE(slotted->size(), slotted->parentWidget()->size());
        QCOMPARE(slotted->width(), plain->width());
    }
    QVERIFY(slotted->width() >= slotted->fontMetrics().horizontalAdvance(QString(12, '0')));
}

void ToolkitTest::responderRecordsAndAnswers()
{
    std::vector<ui::BoxRecord> seen;
    ui::SetBoxResponder([&](const ui::BoxRecord &b) {
        seen.push_back(b);
        return ui::Answer::Yes;
    });
    QCOMPARE(ui::MessageBox(ui::Icon::Error, "first\n Close COM port now?", ui::Buttons::YesNo), ui::Answer::Yes);
    ui::SetBoxResponder({});
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].icon, ui::Icon::Error);
    QCOMPARE(seen[0].buttons, ui::Buttons::YesNo);
    QCOMPARE(seen[0].text, QString("first\n Close COM port now?"));
}

void ToolkitTest::realBoxAnswersAndDefaults()
{
    // Without a responder the real modal box comes up; press its No button.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    QCOMPARE(ui::MessageBox(ui::Icon::Warning, "Disconnect axis?", ui::Buttons::YesNo), ui::Answer::No);
    QCOMPARE(text, QString("Disconnect axis?"));
    QCOMPARE(icon, QMessageBox::Warning);

    // Escape on a Yes/No box is No, never Yes.
    QTimer::singleShot(0, this, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    QCOMPARE(ui::MessageBox(ui::Icon::Error, "Exit program now ?", ui::Buttons::YesNo), ui::Answer::No);
}

void ToolkitTest::lineFieldTakesOnlyCharactersWithAByte_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("beeps");
    QTest::newRow("command") << ""
                             << "MR-5000,WS"
                             << ""
                             << "MR-5000,WS" << 0;
    QTest::newRow("Latin-1 letters") << ""
                                     << "" << QString::fromUtf8("MR5\u00e9\u00fc")
                                     << QString::fromUtf8("MR5\u00e9\u00fc") << 0;
    QTest::newRow("euro typed") << "" << QString::fromUtf8("tp\u20ac") << ""
                                << "tp" << 1;
    QTest::newRow("en dash pasted") << "SV5"
                                    << "" << QString::fromUtf8("MR \u20135000") << "SV5" << 1;
    QTest::newRow("minus sign pasted") << ""
                                       << "" << QString::fromUtf8("MR\u22125000") << "" << 1;
    QTest::newRow("emoji pasted") << "TP"
                                  << "" << QString::fromUtf8("\U0001F600") << "TP" << 1;
}

void ToolkitTest::lineFieldTakesOnlyCharactersWithAByte()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, result);
    QFETCH(int, beeps);
    QLineEdit edit;
    ui::AcceptOnlyLineCharacters(&edit);
    edit.setText(start);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    const int before = ui::BeepCount();
    // One key a character, as a keyboard types them (the test's own keyClicks takes only Latin-1).
    for (const uint code : typed.toUcs4())
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown,
                            QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1), Qt::NoModifier);
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit.text(), result);
    QCOMPARE(ui::BeepCount() - before, beeps);
    QCOMPARE(ui::FromLine(ui::ToLine(edit.text())), result);  // goes out as it stands
}

void ToolkitTest::lineTextKeepsEveryByte()
{
    // A reply's bytes shown, then taken back (a listed macro stored again), are the same bytes.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    const QString shown = ui::FromLine(bytes);
    QCOMPARE(shown.size(), qsizetype(255));
    QCOMPARE(ui::ToLine(shown), bytes);

    // Text the program sets itself passes the field's check: it came from the line.
    QLineEdit edit;
    ui::AcceptOnlyLineCharacters(&edit);
    edit.setText(shown);
    QCOMPARE(ui::ToLine(edit.text()), bytes);
    QVERIFY(edit.hasAcceptableInput());
}

void ToolkitTest::lineFieldSelectsItsTextOnEntry()
{
    QWidget window, other;
    auto *row = new QHBoxLayout(&window);
    auto *edit = new QLineEdit("command ?", &window);
    auto *button = new QPushButton("Send", &window);
    row->addWidget(edit);
    row->addWidget(button);
    auto *elsewhere = new QLineEdit(&other);
    (new QHBoxLayout(&other))->addWidget(elsewhere);
    ui::SelectAllOnEntry(edit);
    window.show();
    other.show();
    auto activate = [](QWidget *w) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    };
    activate(&window);

    // The first entry, and every entry from another control of the window: all selected.
    edit->setFocus(Qt::OtherFocusReason);
    QCOMPARE(edit->selectedText(), QString("command ?"));
    edit->setText("MR500");
    button->setFocus(Qt::MouseFocusReason);
    edit->setFocus(Qt::OtherFocusReason);
    QCOMPARE(edit->selectedText(), QString("MR500"));

    // Back from another window: the selection, or the caret, as they were.
    edit->setSelection(4, -3);  // "R50", the caret at its start
    activate(&other);
    QVERIFY(!edit->hasFocus());
    activate(&window);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QString("R50"));
    QCOMPARE(edit->cursorPosition(), 1);
    edit->setCursorPosition(3);
    activate(&other);
    activate(&window);
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(edit->cursorPosition(), 3);
    // Text the program set meanwhile is new to the operator: selected.
    activate(&other);
    edit->setText("TP");
    activate(&window);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QString("TP"));

    // A click places the caret.
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
    QVERIFY(edit->hasFocus());
    QVERIFY(!edit->hasSelectedText());
}

void ToolkitTest::dropDownBuildsItsListWhenItFirstOpens()
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *box = new ui::DropDown(&window);
    box->addItems({"COM: 1", "COM: 2", "COM: 3"});
    box->setCurrentIndex(-1);
    box->setEditText("COM: 1");
    auto *plain = new QComboBox(&window);  // the same made editable the usual way
    plain->setEditable(true);
    plain->addItems({"COM: 1", "COM: 2", "COM: 3"});
    row->addWidget(box);
    row->addWidget(plain);
    QList<QAbstractItemView *> prepared;
    box->setListPreparation([&](QAbstractItemView *list) { prepared << list; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Editable as setEditable makes a box, with no list built yet.
    QVERIFY(box->isEditable() && box->lineEdit());
    QCOMPARE(box->currentText(), QString("COM: 1"));
    QCOMPARE(box->focusPolicy(), plain->focusPolicy());
    QCOMPARE(box->sizeHint(), plain->sizeHint());
    QVERIFY(box->lineEdit()->completer());
    QCOMPARE(box->lineEdit()->completer()->completionMode(), plain->lineEdit()->completer()->completionMode());
    QVERIFY(box->findChildren<QAbstractItemView *>().isEmpty());
    QVERIFY(!plain->findChildren<QAbstractItemView *>().isEmpty());

    // Stepping through the items needs no list.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(box->findChildren<QAbstractItemView *>().isEmpty());
    QVERIFY(prepared.isEmpty());

    // The keyboard opens it: the preparation runs before the list shows, once.
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(prepared.size(), 1);
    QCOMPARE(prepared[0], box->view());
    QTRY_VERIFY(box->view()->isVisible());
    QCOMPARE(box->view()->model()->rowCount(), 3);
    QCOMPARE(QString(box->view()->itemDelegate()->metaObject()->className()),
             QString(plain->view()->itemDelegate()->metaObject()->className()));
    box->hidePopup();
    box->showPopup();
    QCOMPARE(prepared.size(), 1);
    box->hidePopup();
}

QTEST_MAIN(ToolkitTest)
#include "test_toolkit.moc"
