// The toolkit layer: the radio group's change rule, the status row, the boxes and the
// text of the line's edit fields, the slot of a live value, the drop-down list built when
// it first opens, what assistive technology reads of captions, live values and the
// clickable bar, and the fixed-pitch font.
#include "tests/support/LayoutRequests.h"
#include "ui/Caption.h"
#include "ui/ClickPanel.h"
#include "ui/Dialogs.h"
#include "ui/DropDown.h"
#include "ui/FixedSlot.h"
#include "ui/LineText.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"
#include "ui/Style.h"
#include "ui/ValueLabel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFontMetricsF>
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

#include <memory>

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
    void valueLabelReadsItsValue();
    void captionsReadWithoutMnemonics_data();
    void captionsReadWithoutMnemonics();
    void clickPanelIsAButton();
    void fixedPitchFontHasEvenAdvances();
    void fixedSlotKeepsTextChangesFromTheLayouts();
    void responderRecordsAndAnswers();
    void realBoxAnswersAndDefaults();
    void boxIsWideEnoughForItsTitle();
    void lineFieldTakesOnlyCharactersWithAByte_data();
    void lineFieldTakesOnlyCharactersWithAByte();
    void charactersOffTheLineAreNamed();
    void nulIsShownAsAMark();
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

namespace {

QString spokenName(QObject *o)
{
    return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
}

}  // namespace

void ToolkitTest::statusRowPanels()
{
    ui::StatusRow row({20, 85, 50});
    QCOMPARE(row.panelCount(), 3);
    row.setPanelText(1, "V=6000");
    QCOMPARE(row.panelText(1), QString("V=6000"));
    QCOMPARE(spokenName(row.panel(1)), QString("V=6000"));
    // A caption is read with the text, and the text changed through the label is too.
    row.setPanelCaption(2, "Receive ticks");
    QCOMPARE(spokenName(row.panel(2)), QString("Receive ticks"));
    row.panel(2)->setText("17");
    QCOMPARE(spokenName(row.panel(2)), QString("Receive ticks: 17"));
    QCOMPARE(row.panel(0)->width(), 20);
    QCOMPARE(row.panelText(9), QString());  // out of range reads as empty, writes nothing
    row.setPanelText(9, "x");
    row.setPanelCaption(9, "x");
}

// A live value is read with its caption, whoever sets it and through whatever pointer.
// Its own accessible name stays empty: QLabel announces a new text only then (the
// announcements themselves are seen on the real bus, tests/a11y).
void ToolkitTest::valueLabelReadsItsValue()
{
    auto *value = new ui::ValueLabel("Position");
    std::unique_ptr<QLabel> asLabel(value);
    QCOMPARE(spokenName(value), QString("Position"));
    QCOMPARE(QAccessible::queryAccessibleInterface(value)->role(), QAccessible::StaticText);
    asLabel->setText("+      1234");
    QCOMPARE(spokenName(value), QString("Position: + 1234"));
    asLabel->setText("TP read\nerror");
    QCOMPARE(spokenName(value), QString("Position: TP read error"));
    asLabel->clear();
    QCOMPARE(spokenName(value), QString("Position"));
    value->setCaption("Following error");
    asLabel->setText("<b>0</b>");  // plain text, read as shown
    QCOMPARE(spokenName(value), QString("Following error: <b>0</b>"));
    QCOMPARE(value->accessibleName(), QString());
}

void ToolkitTest::captionsReadWithoutMnemonics_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("read");
    QTest::newRow("literal ampersand") << "clear && copy"
                                       << "clear & copy";
    QTest::newRow("mnemonic") << "&Close COM"
                              << "Close COM";
    QTest::newRow("mnemonic inside") << "E &X I T"
                                     << "E X I T";
    QTest::newRow("both") << "&&&Save"
                          << "&Save";
    QTest::newRow("ampersand last") << "Stop&"
                                    << "Stop";
    QTest::newRow("blanks around") << " Veltra Selection "
                                   << "Veltra Selection";
}

void ToolkitTest::captionsReadWithoutMnemonics()
{
    QFETCH(QString, caption);
    QFETCH(QString, read);
    QCOMPARE(ui::PlainCaption(caption), read);
    // A radio group names its items and itself the same way.
    ui::RadioGroup group(caption, {caption, "overwrite"}, 1);
    QCOMPARE(spokenName(&group), read);
    QCOMPARE(spokenName(group.button(0)), read);
    ui::ClickPanel panel(caption);
    QCOMPARE(spokenName(&panel), read);
}

void ToolkitTest::clickPanelIsAButton()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *before = new QLineEdit(&window);
    auto *panel = new ui::ClickPanel(" 3", &window);
    (new QHBoxLayout(panel))->addWidget(panel->captionLabel());
    layout->addWidget(before);
    layout->addWidget(panel);
    int clicks = 0;
    connect(panel, &ui::ClickPanel::clicked, this, [&] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A click presses it and leaves the focus where it was.
    before->setFocus();
    QTest::mouseClick(panel, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QVERIFY(before->hasFocus());
    // Tab reaches it; Space, Enter and Return press it, other keys do not.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(panel->hasFocus());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_A})
        QTest::keyClick(panel, key);
    QCOMPARE(clicks, 4);

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(panel);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QString("3"));
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicks, 5);
    QVERIFY(iface->state().focusable);
}

// What the fixed-pitch font is for: columns of digits, blanks and letters line up. Whatever
// font the system gives, the characters measured in the font that is actually used.
void ToolkitTest::fixedPitchFontHasEvenAdvances()
{
    for (const bool bold : {false, true}) {
        QFont f = ui::FixedPitchFont();
        f.setPointSize(16);
        f.setBold(bold);
        const QFontMetricsF m(f);
        const qreal ten = m.horizontalAdvance("0000000000");
        QVERIFY(ten > 0);
        for (const char *text :
             {"+     12345", "-9876543210", "MR+0001000", "ABCDEFGHIJ", "wmiWMIl.:,", "   - +    "}) {
            QCOMPARE(m.horizontalAdvance(QString(text).left(10)), ten);
            QCOMPARE(m.horizontalAdvance(QChar(text[0])), ten / 10);
        }
    }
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

    // Enter presses the default button: Yes unless the caller asks for No.
    QTimer::singleShot(0, this, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    QCOMPARE(ui::MessageBox(ui::Icon::Warning, "Disconnect axis?", ui::Buttons::YesNo), ui::Answer::Yes);
    QTimer::singleShot(0, this, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    QCOMPARE(ui::MessageBox(ui::Icon::Error, "Exit program now ?", ui::Buttons::YesNo, ui::Answer::No), ui::Answer::No);
}

void ToolkitTest::boxIsWideEnoughForItsTitle()
{
    // The driver's short box under the program's name: a title bar holds the title, the
    // window's icon and its buttons (about 150 px); Qt alone leaves the title 50 px.
    QApplication::setApplicationName("Veltra Controller");
    int width = 0;
    int titleWidth = 0;
    QTimer::singleShot(0, this, [&] {
        QWidget *box = QApplication::activeModalWidget();
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(ui::MessageBox(ui::Icon::Warning, "ERROR: invalid handle", ui::Buttons::Ok), ui::Answer::Ok);
    QVERIFY2(width >= titleWidth + 150, qPrintable(QString("box %1 px, title %2 px").arg(width).arg(titleWidth)));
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
    // Dashes become the '-' the controllers read as a sign, typed or pasted.
    QTest::newRow("en dash pasted") << "SV5"
                                    << "" << QString::fromUtf8(",MR \u20135000") << "SV5,MR -5000" << 0;
    QTest::newRow("minus sign pasted") << ""
                                       << "" << QString::fromUtf8("MR\u22125000") << "MR-5000" << 0;
    QTest::newRow("dashes typed") << "" << QString::fromUtf8("\u2212\u2012\u2013\u2014\uFE63\uFF0D\u2010\u2011") << ""
                                  << "--------" << 0;
    QTest::newRow("dash with euro pasted") << "TP"
                                           << "" << QString::fromUtf8("\u2013\u20ac") << "TP" << 1;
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
    // The same keys into a field that keeps every other character for its sender to
    // refuse by name: the dashes are replaced all the same, nothing is refused here.
    for (const bool refusing : {true, false}) {
        QLineEdit edit;
        if (refusing)
            ui::AcceptOnlyLineCharacters(&edit);
        else
            ui::AcceptLineText(&edit);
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
        if (refusing) {
            QCOMPARE(edit.text(), result);
            QCOMPARE(ui::BeepCount() - before, beeps);
            QCOMPARE(ui::FromLine(ui::ToLine(edit.text())), result);  // goes out as it stands
        } else {
            QCOMPARE(edit.text(), ui::WithLineDashes(start + typed + pasted));
            QCOMPARE(ui::BeepCount(), before);
        }
    }
}

void ToolkitTest::charactersOffTheLineAreNamed()
{
    struct Case {
        QString text;
        qsizetype off;
        QString name;
    };
    const Case cases[] = {
        {"MR-5000,WS", -1, QString()},
        {QString::fromUtf8("MR5\u00e9\u00ff"), -1, QString()},  // Latin-1 has a byte for each
        {QString::fromUtf8("tp\u20ac"), 2, QString::fromUtf8("\"\u20ac\" (U+20AC)")},
        {QString::fromUtf8("MR \u20135000"), 3,
         QString::fromUtf8("\"\u2013\" (U+2013)")},  // before the dashes are replaced
        {QString::fromUtf8("\u0100x\u20ac"), 0, QString::fromUtf8("\"\u0100\" (U+0100)")},
        {QString::fromUtf8("TP\U0001F600"), 2, QString::fromUtf8("\"\U0001F600\" (U+1F600)")},
    };
    for (const Case &c : cases) {
        QCOMPARE(ui::FirstCharacterOffLine(c.text), c.off);
        QCOMPARE(ui::CharacterName(c.text, c.off), c.name);
    }
    QCOMPARE(ui::FirstCharacterOffLine(ui::WithLineDashes(QString::fromUtf8("MR \u20135000"))), qsizetype(-1));
}

void ToolkitTest::nulIsShownAsAMark()
{
    const QString shown = ui::ShownLineText(ui::FromLine(std::string("\0a\0\0b\xFF", 6)));
    QCOMPARE(shown, QString::fromUtf8("\u2400a\u2400\u2400b\u00ff"));
    QCOMPARE(ui::ShownLineText("OK"), QString("OK"));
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
