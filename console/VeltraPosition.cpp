/*
 * Builds the position monitor window and runs its poll. Timer1 fires Timer1Timer, which lets
 * exchange::PollOnce do the reads and takes the results back in two ways: through callbacks while
 * the poll runs, and as an outcome afterwards. The outcome's resync flag is kept in m_resync and
 * handed to the next poll, so ticks are not independent of each other. The records that were read
 * well then go on to RecordsRead. Menus and colours follow the window state and the active axis
 * separately.
 */
#include "console/VeltraPosition.h"
#include "link/SerialDriver.h"

#include "exchange/LineOwner.h"
#include "exchange/MonitorPoll.h"
#include "link/SharedState.h"
#include "ui/Dialogs.h"
#include "ui/FixedSlot.h"
#include "ui/Style.h"
#include "ui/ValueLabel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

TFrm_position *Frm_position = nullptr;

// Timer1Timer indexes this with the axis number itself, so ActiveAxis must stay within 0 to 16.
// Entry 0 only keeps the numbers aligned, since a tick with axis 0 returns before any lookup.
const std::array<QColor, 17> TFrm_position::AxisColor = {
    QColor(),         QColor(0xD0FFD0), QColor(0xFFD0D0), QColor(0xD0D0FF), QColor(0xA0FFFF), QColor(0x809FFF),
    QColor(0x80AFFF), QColor(0x80CFFF), QColor(0x80EFFF), QColor(0xF0A0F0), QColor(0xF0B0F0), QColor(0xF0C0F0),
    QColor(0xF0D0F0), QColor(0xA0FFFF), QColor(0xA0AFFF), QColor(0xA08FFF), QColor(0xA04FFF)};
const QColor TFrm_position::BlinkGrey(0xA0A0A0);

namespace {

constexpr char Etx = '\x03';

// The Window colour set here is painted only because autoFillBackground is on; a plain label would
// stay transparent.
QLabel *valueLabel(const char *name, const QString &text, const QString &caption, QWidget *parent)
{
    auto *l = new ui::ValueLabel(caption, parent);
    l->setObjectName(name);
    l->setText(text);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed pitch: the blanks that stand for leading zeros keep the digits in place.
    QFont f = ui::FixedPitchFont();
    f.setPointSize(16);
    f.setBold(true);
    l->setFont(f);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(0x000080));
    pal.setColor(QPalette::WindowText, QColor(0xFFFF00));
    l->setPalette(pal);
    // Room for twelve digits, one more than the eleven characters of a value field, plus a small
    // margin, so a changing value does not alter the minimum width.
    l->setMinimumWidth(QFontMetrics(f).horizontalAdvance(QString(12, '0')) + 8);
    return l;
}

// The box carries no text of its own, so the accessible name is what identifies it. It starts
// ticked, which makes both records part of the first poll.
QCheckBox *pollBox(const char *name, const QString &accessible, QWidget *parent)
{
    auto *b = new QCheckBox(parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    b->setChecked(true);
    return b;
}

}  // namespace

TFrm_position::TFrm_position(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_position");
    setWindowTitle("Stage Position");

    // Made without a parent because setWidget below hands it to the subwindow, which owns it from
    // then on.
    auto *body = new QWidget;
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(4, 4, 4, 4);
    GroupBox1 = new QGroupBox(body);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setAccessibleName("Stage position");
    GroupBox1->setAutoFillBackground(true);
    auto *g = new QGridLayout(GroupBox1);
    g->setContentsMargins(8, 6, 8, 6);
    g->setVerticalSpacing(2);

    Label1 = new QLabel("Position [c]", GroupBox1);
    Label1->setObjectName("Label1");
    Lab_pos1 = valueLabel("Lab_pos1", "p1", "Position", GroupBox1);
    CBox_p1 = pollBox("CBox_p1", "Position poll", GroupBox1);
    Label2 = new QLabel("Profile Lag [c]", GroupBox1);
    Label2->setObjectName("Label2");
    Lab_pos2 = valueLabel("Lab_pos2", "p2", "Following error", GroupBox1);
    CBox_p2 = pollBox("CBox_p2", "Following error poll", GroupBox1);
    Label1->setBuddy(Lab_pos1);
    Label2->setBuddy(Lab_pos2);

    Lab_axis = new ui::ValueLabel("Active axis", GroupBox1);
    Lab_axis->setObjectName("Lab_axis");
    Lab_axis->setText("0");
    Lab_axis->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont large = Lab_axis->font();
    large.setPointSize(18);
    large.setBold(true);
    Lab_axis->setFont(large);
    Lab_counter = new QLabel(GroupBox1);
    Lab_counter->setObjectName("Lab_counter");
    Lab_counter->setAccessibleName("Poll heartbeat");
    Lab_counter->setFixedSize(14, 14);
    Lab_counter->setAutoFillBackground(true);
    Lab_counter->setFrameStyle(QFrame::Box | QFrame::Plain);

    g->addWidget(Label1, 0, 0, 1, 2);
    g->addWidget(Lab_axis, 0, 2, 2, 1);
    g->addWidget(Lab_counter, 0, 3, 2, 1, Qt::AlignVCenter);
    // The values change at every poll of a moving motor: each in a slot of its own,
    // so that a new value repaints the value alone (see ui::FixedSlot).
    g->addWidget(new ui::FixedSlot(Lab_pos1, GroupBox1), 1, 0);
    g->addWidget(CBox_p1, 1, 1);
    g->addWidget(Label2, 2, 0, 1, 2);
    g->addWidget(new ui::FixedSlot(Lab_pos2, GroupBox1), 3, 0);
    g->addWidget(CBox_p2, 3, 1);
    g->setColumnStretch(0, 1);
    g->setColumnMinimumWidth(2, 36);
    outer->addWidget(GroupBox1, 1);

    Lab_info = new ui::ValueLabel("Poll state", body);
    Lab_info->setObjectName("Lab_info");
    Lab_info->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->addWidget(Lab_info);
    setWidget(body);
    resize(300, 230);

    // Both menus belong to this window and not to the frame's menu bar, so taking them out of the
    // bar does not destroy them.
    mm_options = new QMenu("Options", this);
    mm_options->setObjectName("mm_options");
    Option_a = mm_options->addAction("Option_a");
    Option_a->setObjectName("Option_a");
    mm_updateRate = new QMenu("UpdateRate", this);
    mm_updateRate->setObjectName("mm_updateRate");
    N250 = mm_updateRate->addAction("250");
    N250->setObjectName("N250");
    N300 = mm_updateRate->addAction("300");
    N300->setObjectName("N300");
    // The frame shows these menus while the monitor is its active child.
    connect(this, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates now) { mergeMenus(now.testFlag(Qt::WindowActive)); });
    connect(this, &QMdiSubWindow::aboutToActivate, this, &TFrm_position::FormActivate);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TFrm_position::Timer1Timer);
    // Started last, when each widget a tick touches exists. Ticks that come before an axis is
    // active return at once.
    Timer1->start();
}

void TFrm_position::FormActivate() {}

// m_merged remembers whether the menus are in the bar, because window state changes also come from
// minimizing or maximizing, with no change of activation. Without a main window around it the flag
// stays as it was, so a later state change tries again.
void TFrm_position::mergeMenus(bool active)
{
    auto *frame = qobject_cast<QMainWindow *>(window());
    if (!frame || active == m_merged)
        return;
    QMenuBar *bar = frame->menuBar();
    for (QMenu *m : {mm_options, mm_updateRate}) {
        if (active)
            bar->addMenu(m);
        else
            bar->removeAction(m->menuAction());
    }
    m_merged = active;
}

void TFrm_position::showEvent(QShowEvent *event)
{
    // Centred on the first showing; later showings keep where the operator put it.
    if (!m_placed && !isMinimized()) {
        m_placed = true;
        // move takes the top left corner, hence the subtraction: an 800 x 600 viewport has its
        // centre at (399, 299), a 300 x 230 window at (149, 114), so the window goes to (250,
        // 185).
        if (QMdiArea *area = mdiArea())
            move(area->viewport()->rect().center() - rect().center());
    }
    ui::MdiChild::showEvent(event);
}

// Shows only on widgets that fill their own background, as the constructor arranges for GroupBox1
// and Lab_counter.
void TFrm_position::setColour(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
}

std::string TFrm_position::ValueField(const std::string &record)
{
    return exchange::RecordValueText(record);
}

void TFrm_position::startPoll()
{
    // Starting a timer that already runs restarts its interval, so the next tick is a full
    // interval away.
    Timer1->start();
}

// m_resync is left alone, so a resync still due is passed to the first poll after a restart.
void TFrm_position::stopPoll()
{
    Timer1->stop();
}

bool TFrm_position::isPolling() const
{
    return Timer1->isActive();
}

// Can turn false without the operator, because a poll may untick the boxes through its switched
// callback.
bool TFrm_position::pollsARecord() const
{
    return CBox_p1->isChecked() || CBox_p2->isChecked();
}

QAction *TFrm_position::addOptionsItem(const QString &text)
{
    return mm_options->addAction(text);
}

void TFrm_position::Timer1Timer()
{
    if (isMinimized() || ActiveAxis == 0 || exchange::PollPause::active(ProgramLine()))
        return;
    // m_shownAxis starts at 255, which is no axis, so the first tick that gets here in network
    // mode sets the colour and number.
    if (NetworkMode && ActiveAxis != m_shownAxis) {
        // Before the busy test: the display follows the axis even when the poll waits.
        m_shownAxis = ActiveAxis;
        ui::Beep();
        setColour(GroupBox1, AxisColor[ActiveAxis]);
        Lab_axis->setText(QString::number(ActiveAxis));
    }
    exchange::PollEvents events;
    // Only a good record replaces a value. After a failed read the last value stays on show while
    // Lab_info carries the poll's message.
    events.read = [this](exchange::Record which, const exchange::RecordRead &read, const exchange::PollEffect &effect) {
        if (!effect.info.empty())
            Lab_info->setText(QString::fromStdString(effect.info));
        if (read.state == exchange::RecordState::Ok)
            (which == exchange::Record::Position ? Lab_pos1 : Lab_pos2)
                ->setText(QString::fromLatin1(ValueField(read.record).c_str()));
    };
    // Only ever clears ticks: a record the poll still wants leaves its box as it is.
    events.switched = [this](const exchange::PollChoice &now) {
        if (!now.position)
            CBox_p1->setChecked(false);
        if (!now.followingError)
            CBox_p2->setChecked(false);
    };
    const exchange::PollOutcome poll =
        exchange::PollOnce(ProgramLine(), {CBox_p1->isChecked(), CBox_p2->isChecked()}, m_resync, events);
    // Returning here leaves m_resync untouched, so a resync that is due survives a busy line. The
    // heartbeat does not flip either.
    if (poll.busy) {
        Lab_info->setText("busy");
        return;
    }
    m_resync = poll.resync;
    const auto shown = [](const exchange::RecordRead &read) {
        return read.state == exchange::RecordState::Ok ? read.record : std::string();
    };
    // A record that was not asked for blanks its label, unlike a failed one, so no old value
    // stands beside an unticked box.
    if (poll.position.state == exchange::RecordState::Skipped)
        Lab_pos1->clear();
    if (poll.followingError.state == exchange::RecordState::Skipped)
        Lab_pos2->clear();
    const std::string tp = shown(poll.position), tf = shown(poll.followingError);
    if (RecordsRead && (!tp.empty() || !tf.empty()))
        RecordsRead(poll.axis, tp, tf);
    m_blink ^= 1;
    // m_blink alternates between 1 and 0, so the square flips after each poll that was not busy,
    // even when no record came back well.
    setColour(Lab_counter, m_blink ? AxisColor[ActiveAxis] : BlinkGrey);
}
