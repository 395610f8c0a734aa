/*
 * Builds the operator's command window and carries commands from it to the controllers on the
 * serial line. A typed line goes through the history to sendCommand(), which follows the selected
 * mode: Protected sends through translate() and reports its result at once, Straight writes the
 * raw line and leaves the reply to the receive timer. The tool buttons and sliders use translate()
 * in either mode. Received text and errors end as lines in the report box. The receive timer
 * shares the program line with other exchanges, so it reads only when no LineOwner holds it.
 */
#include "console/VeltraEditor.h"

#include "console/VeltraPosition.h"
#include "core/ReceivedText.h"
#include "exchange/LineOwner.h"
#include "link/AxisSelect.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/Translator.h"
#include "ui/ClickPanel.h"
#include "ui/Dialogs.h"
#include "ui/LineText.h"
#include "ui/RadioGroup.h"
#include "ui/Settings.h"
#include "ui/StatusRow.h"
#include "ui/ValueLabel.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Starts null, and the constructor does not set it: whoever makes the window assigns it.
TFrm_editor *Frm_editor = nullptr;

namespace {

// Holds each button's number for Tag() to read. The click handlers carry their own copy, so
// changing the property later does not change what a button sends.
constexpr char TagProperty[] = "Tag";

// The receive buffer of one tick holds 1023 bytes and a terminator; more waiting bytes
// stay in the queue for the next tick.
constexpr uint16_t ReceiveChunk = rs::MaxRead;

}  // namespace

// The order matters here: widgets get their first values, then the signals are connected, and only
// then is the stored mode restored, because that step needs RG_modeClick() connected and Timer1 in
// place.
TFrm_editor::TFrm_editor(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_editor");
    setWindowTitle("Veltra Command Editor");

    // Has no parent until setWidget() near the end. The widgets made with it as parent belong to
    // it and are deleted with it.
    auto *body = new QWidget;
    // The command line is made first so that it heads the tab order and has the focus
    // when the window opens.
    Edit_cmd = new QLineEdit("command ?", body);
    Edit_cmd->setObjectName("Edit_cmd");
    Edit_cmd->setAccessibleName("Command line");
    Edit_cmd->setMaxLength(32767);
    ui::AcceptLineText(Edit_cmd);
    ui::SelectAllOnEntry(Edit_cmd);
    // The filter hands each key press to Edit_cmdKeyDown() before the line edit acts on it, so
    // Return still finds the typed text in place.
    Edit_cmd->installEventFilter(this);

    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);

    // Top bar: the axis number, then the tool buttons of Tags 11 to 20.
    Panel3 = new ui::ClickPanel(" 1", body);
    Panel3->setObjectName("Panel3");
    Panel3->setToolTip("Next connected axis");
    QFont big = Panel3->captionLabel()->font();
    big.setPointSize(14);
    big.setBold(true);
    Panel3->captionLabel()->setFont(big);
    auto *top = new QHBoxLayout(Panel3);
    top->setContentsMargins(4, 2, 4, 2);
    top->setSpacing(2);
    top->addWidget(Panel3->captionLabel());
    Panel3->captionLabel()->setMinimumWidth(44);
    Btn_1 = toolButton("Btn_1", "PrevAxis", "Select last axis", 11, Panel3);
    Btn_2 = toolButton("Btn_2", "STOP", QString(), 12, Panel3);
    Btn_3 = toolButton("Btn_3", "MAC 1", QString(), 13, Panel3);
    Btn_4 = toolButton("Btn_4", "MAC 2", QString(), 14, Panel3);
    Btn_5 = toolButton("Btn_5", "MAC 3", QString(), 15, Panel3);
    Btn_6 = toolButton("Btn_6", "MAC4", QString(), 16, Panel3);
    Btn_7 = toolButton("Btn_7", "MAC 5", QString(), 17, Panel3);
    Btn_8 = toolButton("Btn_8", "CLRBuff", "clear input buffer", 18, Panel3);
    Btn_9 = toolButton("Btn_9", "Re-Adr", "Select last axis", 19, Panel3);
    Btn_10 = toolButton("Btn_10", "CLOSE", QString(), 20, Panel3);
    for (QPushButton *b : {Btn_1, Btn_2, Btn_3, Btn_4, Btn_5, Btn_6, Btn_7, Btn_8, Btn_9, Btn_10})
        top->addWidget(b);
    top->addStretch(1);
    v->addWidget(Panel3);

    // Middle: reports, history lines and command line on the left; the column of
    // eight tool buttons (Tags 31 to 38) on the right.
    auto *middle = new QHBoxLayout;
    middle->setSpacing(4);
    auto *left = new QGridLayout;
    left->setSpacing(2);
    Memo_rep = new QPlainTextEdit(body);
    Memo_rep->setObjectName("Memo_rep");
    Memo_rep->setReadOnly(true);
    // A click in the reports leaves the keyboard focus where it is, normally in the command line.
    Memo_rep->setFocusPolicy(Qt::NoFocus);
    Memo_rep->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_rep->setAccessibleName("Reports");
    // Beyond this limit the box drops its oldest lines, so a long session does not grow without
    // bound. The heading "Reports:" is an ordinary first line and is dropped like the others.
    Memo_rep->setMaximumBlockCount(ReportLineLimit);
    Memo_rep->setPlainText("Reports:");
    Memo_rep->setMinimumHeight(120);
    left->addWidget(Memo_rep, 0, 0, 1, 3);

    auto historyLabel = [body](const char *name, const QString &accessible) {
        auto *l = new ui::ValueLabel(accessible, body);
        l->setObjectName(name);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setMinimumWidth(100);
        return l;
    };
    Lab_cmd3 = historyLabel("Lab_cmd3", "Third command before");
    Lab_cmd2 = historyLabel("Lab_cmd2", "Second command before");
    Lab_cmd1 = historyLabel("Lab_cmd1", "Command before");
    Btn_rep3 = repeatButton("Btn_rep3", 3, "third command before", body);
    Btn_rep2 = repeatButton("Btn_rep2", 2, "second command before", body);
    But_rep1 = repeatButton("But_rep1", 1, "command before", body);
    Btn_rep0 = repeatButton("Btn_rep0", 0, "current command", body);
    // Needs the three history labels and all four repeat buttons, so it comes after the last of
    // them.
    nameRepeatButtons();
    Lab_cmdcnt = new ui::ValueLabel("History slot", body);
    Lab_cmdcnt->setObjectName("Lab_cmdcnt");
    Lab_cmdcnt->setText("0");
    Lab_cmdcnt->setAlignment(Qt::AlignCenter);
    Lab_cmdcnt->setMinimumWidth(24);
    QFont small = Lab_cmdcnt->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    Lab_cmdcnt->setFont(small);
    left->addWidget(Lab_cmd3, 1, 0, 1, 2);
    left->addWidget(Btn_rep3, 1, 2);
    left->addWidget(Lab_cmd2, 2, 0, 1, 2);
    left->addWidget(Btn_rep2, 2, 2);
    left->addWidget(Lab_cmd1, 3, 0, 1, 2);
    left->addWidget(But_rep1, 3, 2);
    left->addWidget(Edit_cmd, 4, 0);
    left->addWidget(Lab_cmdcnt, 4, 1);
    left->addWidget(Btn_rep0, 4, 2);
    left->setColumnStretch(0, 1);
    left->setRowStretch(0, 1);
    middle->addLayout(left, 1);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    Btn_31 = toolButton("Btn_31", "Tell Position", QString(), 31, body);
    Btn_32 = toolButton("Btn_32", "Tell Target", QString(), 32, body);
    Btn_33 = toolButton("Btn_33", "Tell Address", QString(), 33, body);
    Btn_34 = toolButton("Btn_34", "Tell Status", QString(), 34, body);
    Btn_35 = toolButton("Btn_35", QString(), QString(), 35, body);
    Btn_35->setAccessibleName("Spare button");
    Btn_36 = toolButton("Btn_36", "Servo ON", QString(), 36, body);
    Btn_37 = toolButton("Btn_37", "Servo OFF", QString(), 37, body);
    Btn_38 = toolButton("Btn_38", "Define Home", QString(), 38, body);
    for (QPushButton *b : {Btn_31, Btn_32, Btn_33, Btn_34, Btn_35, Btn_36, Btn_37, Btn_38}) {
        // Replaces the narrower minimum that toolButton() took from the caption, so that the
        // column is even. Btn_35, with no caption, would otherwise have a minimum of only 14
        // pixels.
        b->setMinimumWidth(92);
        column->addWidget(b);
    }
    column->addStretch(1);
    middle->addLayout(column);
    v->addLayout(middle, 1);

    // Clear buttons, check boxes and the two sliders.
    auto *controls = new QHBoxLayout;
    controls->setSpacing(6);
    Btn_clearRep = new QPushButton("Clear Reports", body);
    Btn_clearRep->setObjectName("Btn_clearRep");
    Btn_clearRep->setAccessibleName("Clear Reports");
    Btn_clearline = new QPushButton("Clear Line", body);
    Btn_clearline->setObjectName("Btn_clearline");
    Btn_clearline->setAccessibleName("Clear Line");
    CB_verifyecho = new QCheckBox("Verify Echo", body);
    CB_verifyecho->setObjectName("CB_verifyecho");
    CB_verifyecho->setAccessibleName("Verify Echo");
    CB_verifyecho->setChecked(true);
    CB_eof = new QCheckBox("Check EOF", body);
    CB_eof->setObjectName("CB_eof");
    CB_eof->setAccessibleName("Check EOF");
    auto slider = [body](const char *name, const QString &tip, int lineStep) {
        auto *s = new QSlider(Qt::Horizontal, body);
        s->setObjectName(name);
        s->setToolTip(tip);
        s->setAccessibleName(tip);
        // Eleven positions, 0 to 10. The handlers add 1 before multiplying, so position 4 stands
        // for SV50000 on the one slider and SA750000 on the other.
        s->setRange(0, 10);
        s->setValue(4);
        s->setPageStep(1);
        s->setSingleStep(lineStep);
        s->setTickPosition(QSlider::NoTicks);
        s->setMinimumWidth(90);
        return s;
    };
    // With a line step of 0 the arrow keys do not move this slider; dragging and the page keys do.
    // The acceleration slider also moves by arrow key, one position at a time.
    TrackBar1 = slider("TrackBar1", "Set Velocity", 0);
    TrackBar2 = slider("TrackBar2", "Set Acceleration", 1);
    Lab_sv = new QLabel("SV", body);
    Lab_sv->setObjectName("Lab_sv");
    Lab_sv->setBuddy(TrackBar1);
    Lab_sa = new QLabel("SA", body);
    Lab_sa->setObjectName("Lab_sa");
    Lab_sa->setBuddy(TrackBar2);
    controls->addWidget(Btn_clearRep);
    controls->addWidget(Btn_clearline);
    controls->addWidget(CB_verifyecho);
    controls->addWidget(CB_eof);
    controls->addStretch(1);
    controls->addWidget(Lab_sv);
    controls->addWidget(TrackBar1, 1);
    controls->addWidget(Lab_sa);
    controls->addWidget(TrackBar2, 1);
    v->addLayout(controls);

    auto *selectors = new QHBoxLayout;
    QStringList axes;
    // Item 0 is axis 1, so every change between item and axis adds or subtracts 1, as in
    // shownAxis() and showAxis().
    for (int i = 1; i <= MaxAxis; ++i)
        axes << QString::number(i);
    RG_axis = new ui::RadioGroup("Active Controller", axes, 8, body);
    RG_axis->setObjectName("RG_axis");
    RG_axis->setAccessibleName("Active Controller");
    selectors->addWidget(RG_axis, 1);
    RG_mode = new ui::RadioGroup("Mode", {"Protected", "Straight"}, 1, body);
    RG_mode->setObjectName("RG_mode");
    RG_mode->setAccessibleName("Mode");
    // Set before the changed signal is connected. Otherwise RG_modeClick() could store mode 0 over
    // the mode of the last run before that is read back below.
    RG_mode->setItemIndex(0);
    selectors->addWidget(RG_mode);
    v->addLayout(selectors);

    // Bottom bar: jogs, home, stop and the one-count steps.
    Panel2 = new QFrame(body);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->setSpacing(2);
    Btn_L3 = toolButton("Btn_L3", "<<<", "Move -200.000 c", 1, Panel2);
    Btn_L2 = toolButton("Btn_L2", "<<", "Move -50.000 c", 2, Panel2);
    Btn_L1 = toolButton("Btn_L1", "<", "Move -10.000 c", 3, Panel2);
    Btn_1gh = toolButton("Btn_1gh", "GH", "Go Home", 9, Panel2);
    Btn_R1 = toolButton("Btn_R1", ">", "Move +10.000 c", 4, Panel2);
    Btn_R2 = toolButton("Btn_R2", ">>", "Move +50.000 c", 5, Panel2);
    Btn_R3 = toolButton("Btn_R3", ">>>", "Move +200.000 c", 6, Panel2);
    // Has the same tag as Btn_2 in the top bar, so both send ST through the same path.
    // stopButtonAt() knows both.
    Btn_stop = toolButton("Btn_stop", "STOP", "Stop", 12, Panel2);
    Button6 = toolButton("Button6", "<1", "Move - 1count", 7, Panel2);
    Button7 = toolButton("Button7", "1>", "Move + 1count", 8, Panel2);
    for (QPushButton *b : {Btn_L3, Btn_L2, Btn_L1, Btn_1gh, Btn_R1, Btn_R2, Btn_R3, Btn_stop, Button6, Button7}) {
        b->setMinimumWidth(46);
        bottom->addWidget(b, b == Btn_stop ? 3 : 1);
    }
    // Must follow the loop, which gives every button in this bar a minimum of 46.
    Btn_stop->setMinimumWidth(120);
    v->addWidget(Panel2);

    // Seven panels: 0, 2 and 4 are fixed headings, and 1, 3, 5 and 6 hold values. The other
    // methods write to them by these numbers, so a panel added in between shifts them all.
    StatusBar1 = new ui::StatusRow({40, 50, 40, 250, 44, 60, 70}, body);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setAccessibleName("Editor status");
    StatusBar1->setPanelText(0, "EOF:");
    StatusBar1->setPanelBevel(0, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelText(2, "CMD:");
    StatusBar1->setPanelBevel(2, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelText(4, "State:");
    StatusBar1->setPanelBevel(4, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelAlignment(6, Qt::AlignRight);
    // The value panels; the others are their headings, read as they stand.
    StatusBar1->setPanelCaption(1, "Bytes waiting at the last receive tick");
    StatusBar1->setPanelCaption(3, "Last command sent");
    StatusBar1->setPanelCaption(5, "State");
    StatusBar1->setPanelCaption(6, "Receive ticks");
    v->addWidget(StatusBar1);

    setWidget(body);

    // Made before the mode is restored, since RG_modeClick() starts or stops it. It does not run
    // until then.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    connect(Panel3, &ui::ClickPanel::clicked, this, &TFrm_editor::Panel3Click);
    connect(RG_axis, &ui::RadioGroup::changed, this, &TFrm_editor::RG_axisClick);
    connect(RG_mode, &ui::RadioGroup::changed, this, &TFrm_editor::RG_modeClick);
    connect(Btn_clearRep, &QPushButton::clicked, this, &TFrm_editor::Btn_clearRepClick);
    connect(Btn_clearline, &QPushButton::clicked, this, &TFrm_editor::Btn_clearlineClick);
    connect(CB_verifyecho, &QCheckBox::clicked, this, &TFrm_editor::CB_verifyechoClick);
    connect(CB_eof, &QCheckBox::clicked, this, &TFrm_editor::CB_eofClick);
    // Every reported change sends, also when one movement is reported twice; setting
    // the initial position above happened before these connections and sent nothing.
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrm_editor::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TFrm_editor::TrackBar2Change);
    connect(Timer1, &QTimer::timeout, this, &TFrm_editor::Timer1Timer);
    // The mode of the last run; "Straight" starts the receive tick, which only reads.
    RG_mode->setItemIndex(ui::settings::Int("editor/mode", 0, 0, RG_mode->count() - 1));

    FormCreate();
}

// Makes a button whose click calls Btn_toolsClick() with its tag. A new button therefore needs a
// tag that is either in the command table there or handled in its switch; with any other tag a
// click only moves the focus.
QPushButton *TFrm_editor::toolButton(const char *name, const QString &caption, const QString &tip, int tag,
                                     QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setProperty(TagProperty, tag);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    // Arrows alone mean little to a screen reader; the tooltip says what they do.
    const bool wordy = std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetter(); });
    // "<<<" has no letter and is read as "Move -200.000 c", while "GH" is read as it stands. With
    // neither caption nor tooltip the name stays empty, which is why the constructor names Btn_35
    // itself.
    b->setAccessibleName(wordy || tip.isEmpty() ? caption : tip);
    b->setAutoDefault(false);
    // Narrower than the style's usual button, wide enough for the caption: all 28 fit a
    // 1024-pixel screen beside the main window's status rows.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(caption) + 14);
    connect(b, &QPushButton::clicked, this, [this, tag] { Btn_toolsClick(tag); });
    return b;
}

// Makes a "<" button for one history line: tag 0 is the current command, and 1 to 3 are the labels
// Lab_cmd1 to Lab_cmd3.
QPushButton *TFrm_editor::repeatButton(const char *name, int tag, const QString &line, QWidget *parent)
{
    auto *b = new QPushButton("<", parent);
    b->setObjectName(name);
    b->setProperty(TagProperty, tag);
    b->setToolTip("Send command");
    // Only a first name: nameRepeatButtons() replaces it with the command itself before the
    // constructor ends.
    b->setAccessibleName("Send " + line);
    b->setAutoDefault(false);
    b->setFixedWidth(28);
    connect(b, &QPushButton::clicked, this, [this, tag] { Btn_repeatClick(tag); });
    return b;
}

// A button without the property gives 0, which is also the tag of Btn_rep0.
int TFrm_editor::Tag(const QPushButton *button)
{
    return button->property(TagProperty).toInt();
}

void TFrm_editor::FormCreate()
{
    resize(760, 520);
    move(200, 20);
}

// The line is appended as plain text, so "<" or "&" in a reply shows as it is and is not taken for
// markup.
void TFrm_editor::addReport(const QString &line)
{
    Memo_rep->appendPlainText(ui::ShownLineText(line));
}

// Paints at once and does not wait for the event loop, so the line is visible even if the caller
// goes on working for a while.
void TFrm_editor::addReportNow(const QString &line)
{
    addReport(line);
    Memo_rep->repaint();
}

void TFrm_editor::setAxisCaption(const QString &caption)
{
    Panel3->setCaption(caption);
}

// Gives the axis from 1 up, or 0 when no item is selected, since the index is then -1.
int TFrm_editor::shownAxis() const
{
    return RG_axis->itemIndex() + 1;
}

// The reverse of shownAxis(): axis 3 selects item 2, and axis 0 asks for index -1.
void TFrm_editor::showAxis(int axis)
{
    RG_axis->setItemIndex(axis - 1);
}

void TFrm_editor::setAxisChoiceEnabled(bool enabled)
{
    RG_axis->setEnabled(enabled);
}

// The window comes first and the line last, because the last call decides where the focus ends.
void TFrm_editor::focusCommandLine()
{
    setFocus();
    Edit_cmd->setFocus();
}

// Only the timer stops. The selected mode and its stored setting stay, so commands still go out
// the Straight way if that is selected, and the next run starts in the same mode.
void TFrm_editor::stopReceiving()
{
    Timer1->stop();
}

// Finds the stop button that is `w` or contains it, so a hit on a child of the button counts too.
// Gives null for any other widget, and for a null `w`.
QPushButton *TFrm_editor::stopButtonAt(const QWidget *w) const
{
    for (QPushButton *stop : {Btn_stop, Btn_2})
        if (stop && (w == stop || stop->isAncestorOf(w)))
            return stop;
    return nullptr;
}

// Return is acted on here and still passed on to the line edit, which by then may have been
// cleared. Returning true for Up and Down ends their handling.
bool TFrm_editor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_cmd && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        Edit_cmdKeyDown(key);
        // The arrows walk the history; the line edit has no use for them.
        return key == Qt::Key_Up || key == Qt::Key_Down;
    }
    return ui::MdiChild::eventFilter(watched, event);
}

// Runs for every key pressed in the command line, but only Return, Enter, Up and Down do more than
// refresh the slot number.
void TFrm_editor::Edit_cmdKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Checked before the history sees the text: a refused line is neither stored nor sent, and
        // stays in the field to be corrected.
        if (const qsizetype off = ui::FirstCharacterOffLine(Edit_cmd->text()); off >= 0) {
            refuseLine(off);
            break;
        }
        // When enter() returns false the field and the labels stay as they are, and the history's
        // current command is sent all the same.
        if (m_history.enter(ui::ToLine(Edit_cmd->text()))) {
            showHistoryAfterStore();
            Edit_cmd->clear();
        }
        // Taken from the history and not from the field, which has just been cleared if the line
        // was stored.
        const std::string command = m_history.current();
        StatusBar1->setPanelText(3, ui::FromLine(command));
        sendCommand(command, ">");
        break;
    }
    case Qt::Key_Up:
        ui::Beep();
        m_history.up();
        showHistoryWhileBrowsing();
        break;
    case Qt::Key_Down:
        ui::Beep();
        m_history.down();
        showHistoryWhileBrowsing();
        break;
    default: break;
    }
    // The index counts from 0 and the display from 1, so index 0 shows as 1.
    Lab_cmdcnt->setText(QString::number(m_history.HistoryIndex() + 1));
}

// `off` must be a valid index into the field's text; the caller passes it only when it is 0 or
// more. The selection counts UTF-16 units, so a character stored as a surrogate pair needs 2 to be
// covered whole.
void TFrm_editor::refuseLine(qsizetype off)
{
    // Sent with the character dropped or as "?", the line could be another command.
    const QString text = Edit_cmd->text();
    addReport("> ERROR: " + ui::CharacterName(text, off) + " cannot go on the line; nothing sent");
    ui::Beep();
    // Selected, so that the operator sees it and replaces it by typing.
    Edit_cmd->setSelection(int(off), text[off].isHighSurrogate() ? 2 : 1);
}

// The field is about to be cleared, so offset 0 goes to Lab_cmd1 and the three labels show offsets
// 0 to 2.
void TFrm_editor::showHistoryAfterStore()
{
    Lab_cmd1->setText(ui::FromLine(m_history.entryBefore(0)));
    Lab_cmd2->setText(ui::FromLine(m_history.entryBefore(1)));
    Lab_cmd3->setText(ui::FromLine(m_history.entryBefore(2)));
    nameRepeatButtons();
}

// Here the field itself shows offset 0, so each label moves on by one, to offsets 1 to 3. Text
// typed but not yet entered is replaced; nothing is sent until Return.
void TFrm_editor::showHistoryWhileBrowsing()
{
    Edit_cmd->setText(ui::FromLine(m_history.entryBefore(0)));
    Lab_cmd1->setText(ui::FromLine(m_history.entryBefore(1)));
    Lab_cmd2->setText(ui::FromLine(m_history.entryBefore(2)));
    Lab_cmd3->setText(ui::FromLine(m_history.entryBefore(3)));
    nameRepeatButtons();
}

// Reads the labels, so it must run after each change to them, or a button would be announced with
// a command it no longer sends.
void TFrm_editor::nameRepeatButtons()
{
    // A screen reader says which command a "<" button would send.
    auto name = [](const QString &command) {
        return command.isEmpty() ? QString("Send again: nothing") : "Send again: " + command;
    };
    Btn_rep0->setAccessibleName(name(ui::FromLine(m_history.current())));
    But_rep1->setAccessibleName(name(Lab_cmd1->text()));
    Btn_rep2->setAccessibleName(name(Lab_cmd2->text()));
    Btn_rep3->setAccessibleName(name(Lab_cmd3->text()));
}

// Sends one command the way the mode asks. `prefix` appears only in the Protected report; in
// Straight mode a successful send reports nothing here.
void TFrm_editor::sendCommand(const std::string &command, const QString &prefix)
{
    // Only index 1, Straight, gets past this test, so having no mode selected also means
    // translate().
    if (RG_mode->itemIndex() != 1) {
        addReport(prefix + ui::FromLine(translate(ProgramLine(), command)));
        return;
    }
    // A compound command can start a sequence that the monitor's poll would cut into.
    if (command.find(',') != std::string::npos && Frm_position)
        Frm_position->showMinimized();
    // Any result but 0 is an error number. The carriage return ends the command on the line; no
    // reply is awaited, because Timer1 collects it.
    if (const uint8_t r = RS_sendString(command + '\r'))
        addReport("> ERROR: " + QString::number(r));
}

// Tags 1 to 3 send the text of the label beside the button, so what goes out is what the operator
// sees, also while browsing. The history is not changed by a repeat.
void TFrm_editor::Btn_repeatClick(int tag)
{
    std::string command;
    switch (tag) {
    case 0: command = m_history.current(); break;
    case 1: command = ui::ToLine(Lab_cmd1->text()); break;
    case 2: command = ui::ToLine(Lab_cmd2->text()); break;
    case 3: command = ui::ToLine(Lab_cmd3->text()); break;
    default: break;
    }
    // A command that fails this test, such as the empty one left by an unknown tag, is not sent
    // and gives only a beep. The "*>" sets a repeat apart from a typed line's ">" in the Protected
    // report.
    if (SortsAfterBlank(command))
        sendCommand(command, "*>");
    else
        ui::Beep();
    StatusBar1->setPanelText(3, ui::FromLine(command));
    Edit_cmd->setFocus();
}

// Handles every toolButton() click. A tag in the table sends its command through translate(), even
// in Straight mode, and leaves the history and the last-command panel alone; the remaining tags
// act on the link or the window.
void TFrm_editor::Btn_toolsClick(int tag)
{
    // Built once, at the first click. The moves are in counts: tag 3 sends MR-10000, and tag 7
    // sends MR-1 for a single count.
    static const std::map<int, std::string> commands = {
        {1, "MR-200000"}, {2, "MR-50000"}, {3, "MR-10000"}, {4, "MR10000"}, {5, "MR50000"}, {6, "MR200000"},
        {7, "MR-1"},      {8, "MR1"},      {9, "GH"},       {12, "ST"},     {13, "EM1"},    {14, "EM2"},
        {15, "EM3"},      {16, "EM4"},     {17, "EM5"},     {31, "TP"},     {32, "TT"},     {33, "TB"},
        {34, "TS"},       {36, "MN"},      {37, "MF"},      {38, "DH"},
    };
    if (const auto it = commands.find(tag); it != commands.end()) {
        addReport(">" + ui::FromLine(translate(ProgramLine(), it->second + '\r')));
    } else {
        switch (tag) {
        // Axis 0 asks for the previously active axis, whereas tag 19 below selects the present one
        // again.
        case 11: SelectAxis(ProgramLine(), 0); break;
        case 18: RS_clearInput(); break;
        case 19: SelectAxis(ProgramLine(), ActiveAxis); break;
        // The window is only minimised: its history and reports stay, and a running receive timer
        // is not stopped here.
        case 20: showMinimized(); break;
        default: break;  // 0, 10, 21 to 30, 35 and above 38: spare
        }
    }
    Edit_cmd->setFocus();
}

void TFrm_editor::Btn_clearRepClick()
{
    // Takes the "Reports:" heading away too; it is not written again.
    Memo_rep->clear();
    Edit_cmd->setFocus();
}

void TFrm_editor::Btn_clearlineClick()
{
    // Clears only the field; the history and its labels keep their commands.
    Edit_cmd->clear();
    Edit_cmd->setFocus();
}

void TFrm_editor::CB_verifyechoClick()
{
    Edit_cmd->setFocus();
}

void TFrm_editor::CB_eofClick()
{
    Edit_cmd->setFocus();
}

void TFrm_editor::TrackBar1Change()
{
    // Gives SV10000 at position 0 and SV110000 at position 10; the added 1 keeps the lowest
    // position from sending a velocity of 0. The result of translate() is not reported. A drag
    // sends at each position it passes.
    translate(ProgramLine(), "SV" + std::to_string((TrackBar1->value() + 1) * 10000));
}

void TFrm_editor::TrackBar2Change()
{
    // The same scheme in steps of 150000, from SA150000 to SA1650000.
    translate(ProgramLine(), "SA" + std::to_string((TrackBar2->value() + 1) * 150000));
}

void TFrm_editor::Panel3Click()
{
    StepToNextAxis(ProgramLine());
}

// The 1 is added before the cast, so an index of -1 becomes 0 and does not wrap round to 255.
void TFrm_editor::RG_axisClick()
{
    // With no item selected this is SelectAxis(0): back to the previously active axis.
    SelectAxis(ProgramLine(), static_cast<uint8_t>(RG_axis->itemIndex() + 1));
    Edit_cmd->setFocus();
}

// Also serves the constructor when it restores the last mode. Only Straight needs the timer, since
// in Protected mode translate() returns the reply itself.
void TFrm_editor::RG_modeClick()
{
    ui::settings::Set("editor/mode", RG_mode->itemIndex());
    if (RG_mode->itemIndex() == 1)
        Timer1->start();
    else
        Timer1->stop();
    Edit_cmd->setFocus();
}

void TFrm_editor::Timer1Timer()
{
    // The tick keeps off the line while another exchange holds it: the monitor's poll,
    // a macro exchange, or an earlier tick of this timer waiting on a link-error question.
    if (exchange::LineOwner::held(ProgramLine()))
        return;
    // Taken before the read and shown afterwards, so the panel gives what was waiting and not what
    // is left.
    const auto waiting = static_cast<uint16_t>(RS_inQueue());
    if (waiting > 0) {
        // Lives to the end of this block, so the line stays held through the read and also while
        // ReportLinkError() runs. Ticks that come in meanwhile return at the check above.
        const exchange::LineOwner owner(ProgramLine(), "receive timer");
        std::string bytes;
        // With 1500 bytes waiting, this tick takes 1023 and the next one the other 477, plus
        // whatever has arrived since.
        const uint8_t r = RS_getBuffer(bytes, std::min(waiting, ReceiveChunk));
        if (r == rs::Ok)
            ShowReceivedText(bytes);
        else
            ReportLinkError(ProgramLine(), r);
    }
    // Counts ticks that got as far as the line, with or without bytes. While another exchange
    // holds it, the number stands still.
    ++m_tickCount;
    StatusBar1->setPanelText(1, QString::number(waiting));
    StatusBar1->setPanelText(6, QString::number(m_tickCount));
}

// Each line found becomes a report line of its own, so a long reply uses up several of the lines
// the report box may keep.
void TFrm_editor::ShowReceivedText(const std::string &bytes)
{
    for (const std::string &line : ReceivedTextLines(bytes))
        addReport(ui::FromLine(line));
}
