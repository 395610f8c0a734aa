/*
 * Shows the entries of a line log in a text view and switches logging to a file on and off.
 * Entries are numbered, and m_shown is the first number not yet looked at, so a refresh adds only
 * what is new, while a change of filter or hex view starts again from the oldest entry kept. One
 * timer serves both the view and the file. The file box, its label and the timer are set from the
 * log's own state after each attempt to start or stop a file. The log is held by reference and
 * must outlive the window.
 */
#include "console/VeltraLog.h"

#include "core/LineLog.h"
#include "ui/Dialogs.h"
#include "ui/Settings.h"
#include "ui/Style.h"
#include "ui/ValueLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TFrm_log *Frm_log = nullptr;

namespace {
// The values are the indexes of CB_direction's items, so the order here and in addItems must stay
// the same.
enum Direction { Both = 0, SentOnly = 1, ReceivedOnly = 2 };
}

TFrm_log::TFrm_log(linelog::LineLog &log, QWidget *parent) : QWidget(parent, Qt::Window), m_log(log)
{
    setObjectName("Frm_log");
    setWindowTitle("Line log");

    auto *v = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    auto *directionLabel = new QLabel("&Show:", this);
    CB_direction = new QComboBox(this);
    CB_direction->setObjectName("CB_direction");
    CB_direction->setAccessibleName("Direction filter");
    CB_direction->addItems({"Both directions", "Sent only", "Received only"});
    directionLabel->setBuddy(CB_direction);
    CBox_hex = new QCheckBox("&Hex", this);
    CBox_hex->setObjectName("CBox_hex");
    CBox_hex->setAccessibleName("Hex view");
    Btn_pause = new QPushButton("&Pause", this);
    Btn_pause->setObjectName("Btn_pause");
    Btn_pause->setAccessibleName("Pause");
    Btn_pause->setCheckable(true);
    Btn_clear = new QPushButton("&Clear", this);
    Btn_clear->setObjectName("Btn_clear");
    Btn_clear->setAccessibleName("Clear");
    Btn_save = new QPushButton("&Save as text...", this);
    Btn_save->setObjectName("Btn_save");
    Btn_save->setAccessibleName("Save as text");
    tools->addWidget(directionLabel);
    tools->addWidget(CB_direction);
    tools->addWidget(CBox_hex);
    tools->addStretch(1);
    tools->addWidget(Btn_pause);
    tools->addWidget(Btn_clear);
    tools->addWidget(Btn_save);
    v->addLayout(tools);

    Memo_log = new QPlainTextEdit(this);
    Memo_log->setObjectName("Memo_log");
    Memo_log->setAccessibleName("Line log");
    Memo_log->setReadOnly(true);
    Memo_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_log->setFont(ui::FixedPitchFont());
    // One entry is one block, so the text is capped at the log's own capacity. appendFinal clamps
    // m_lines to the same number, and the two must change together.
    Memo_log->setMaximumBlockCount(static_cast<int>(linelog::LineLog::Capacity));
    v->addWidget(Memo_log, 1);

    auto *bottom = new QHBoxLayout;
    CBox_file = new QCheckBox("Log to &file", this);
    CBox_file->setObjectName("CBox_file");
    CBox_file->setAccessibleName("Log to file");
    Lab_file = new ui::ValueLabel("Log file", this);
    Lab_file->setObjectName("Lab_file");
    Lab_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Lab_count = new ui::ValueLabel("Lines", this);
    Lab_count->setObjectName("Lab_count");
    // Wide enough for the most lines the log keeps: a new count never lays the window out again.
    Lab_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Lab_count->setMinimumWidth(
        Lab_count->fontMetrics().horizontalAdvance(QString::number(linelog::LineLog::Capacity) + "  "));
    bottom->addWidget(CBox_file);
    bottom->addWidget(Lab_file, 1);
    bottom->addWidget(Lab_count);
    Btn_close = new QPushButton("Close", this);
    Btn_close->setObjectName("Btn_close");
    Btn_close->setAccessibleName("Close");
    bottom->addWidget(Btn_close);
    v->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(RefreshMs);

    // The signals are connected after the controls are filled and built. Adding the first item to
    // the combo box changes its index, which would otherwise run rebuild before Memo_log exists.
    connect(CB_direction, &QComboBox::currentIndexChanged, this, &TFrm_log::rebuild);
    connect(CBox_hex, &QCheckBox::toggled, this, &TFrm_log::rebuild);
    // Letting go of Pause catches up at once instead of at the next tick. Pressing it needs no
    // work here, since Timer1Timer checks the button.
    connect(Btn_pause, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused)
            appendFinal();
    });
    connect(Btn_clear, &QPushButton::clicked, this, &TFrm_log::Btn_clearClick);
    connect(Btn_save, &QPushButton::clicked, this, &TFrm_log::Btn_saveClick);
    // Toggled, not clicked: a screen reader's Toggle action ticks the box without a click.
    // The program's own ticking (showFileState) blocks the signal.
    connect(CBox_file, &QCheckBox::toggled, this, &TFrm_log::CBox_fileClick);
    connect(Timer1, &QTimer::timeout, this, &TFrm_log::Timer1Timer);
    connect(Btn_close, &QPushButton::clicked, this, &QWidget::close);
    // Failures from before this window was built count as told, so the first tick does not open a
    // box for them.
    m_failuresSaid = m_log.fileFailures();
    m_lastFile = ui::settings::Text("log/file");

    // Needs Timer1 to exist. If the log is already writing a file, this ticks the box and starts
    // the timer even though the window is still hidden.
    showFileState();
    Lab_count->setText("0");
    resize(760, 460);
}

// Discarded entries pass as received ones. Callers give only numbers from the log's begin() on.
bool TFrm_log::wanted(uint64_t n) const
{
    const linelog::Kind kind = m_log.at(n).kind;
    switch (CB_direction->currentIndex()) {
    case SentOnly: return kind == linelog::Kind::Sent;
    case ReceivedOnly: return kind == linelog::Kind::Received || kind == linelog::Kind::Discarded;
    default: return true;
    }
}

// Adds the entries from m_shown up to finalEnd that pass the filter; later ones wait for another
// call. With m_shown 100, begin() 130 and an end of 150, it looks at 130 to 149 and leaves m_shown
// at 150; entries 100 to 129 have already left the log.
void TFrm_log::appendFinal()
{
    const uint64_t end = m_log.finalEnd(linelog::SteadyClock::now());
    if (end <= m_shown)
        return;
    const bool hex = CBox_hex->isChecked();
    QString text;
    int added = 0;
    for (uint64_t n = std::max(m_shown, m_log.begin()); n < end; ++n) {
        if (!wanted(n))
            continue;
        // Breaks go between lines only: appendPlainText starts a new paragraph by itself, so a
        // leading or trailing break would show as an empty line.
        if (added++)
            text += '\n';
        text += QString::fromStdString(linelog::EntryLine(m_log.at(n), hex));
    }
    // Moves on even when the filter let nothing through, so those entries are not tested again at
    // each refresh. Only rebuild goes back to them.
    m_shown = end;
    if (added == 0)
        return;
    // One paragraph for the whole batch: the view lays out once, not once a line.
    Memo_log->appendPlainText(text);
    // The view keeps as many lines as the ring does, as the ring drops its oldest.
    m_lines = std::min(m_lines + added, static_cast<int>(linelog::LineLog::Capacity));
    Lab_count->setText(QString::number(m_lines));
}

void TFrm_log::rebuild()
{
    Memo_log->clear();
    m_lines = 0;
    m_shown = m_log.begin();
    // Set here because appendFinal leaves the label alone when no entry passes the filter.
    Lab_count->setText("0");
    appendFinal();
}

void TFrm_log::Timer1Timer()
{
    // Flushing comes first, so that a write failing in it is already counted in the comparison
    // below.
    m_log.flushFile();
    if (m_log.fileFailures() != m_failuresSaid) {
        // Noted before the box opens: the timer can tick again while the box waits for its answer,
        // and would otherwise report the same failure twice.
        m_failuresSaid = m_log.fileFailures();
        m_lastFile = ui::settings::Text("log/file");
        showFileState();
        ui::MessageBox(ui::Icon::Error,
                       "Logging to file stopped: " + QString::fromStdString(m_log.fileError()) +
                           "\nThe lines before this were written whole; tick \"Log to file\" to log again.",
                       ui::Buttons::Ok);
    }
    // m_shown stands still over skipped ticks, so the next append takes up everything the log
    // still keeps since then.
    if (isVisible() && !Btn_pause->isChecked())
        appendFinal();
}

// Empties the log itself, so changing the filter does not bring the old lines back. The log must
// be cleared before rebuild, which would otherwise show the old entries again.
void TFrm_log::Btn_clearClick()
{
    m_log.clear();
    rebuild();
}

// Writes the text as the view holds it, so the filter and the hex choice apply to the file too.
void TFrm_log::Btn_saveClick()
{
    const QString path = ui::FileDialog(
        this, {ui::FileDialogKind::Save, "Save line log", "Text (*.txt);;All files (*)", QStringLiteral("txt")});
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    QString text = Memo_log->toPlainText();
    if (!text.isEmpty())
        text += '\n';
    // QSaveFile puts the new file in place only at commit, so a failure at any of the three steps
    // leaves an older file of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        ui::MessageBox(ui::Icon::Error, "Cannot save " + path + ": " + file.errorString(), ui::Buttons::Ok);
}

// The path is remembered only after the log has accepted it. showFileState runs either way, so a
// failed start also takes the tick off the box.
bool TFrm_log::startFile(const QString &path, bool replace)
{
    std::string error;
    const bool ok = m_log.startFile(path.toStdString(), &error, replace);
    if (!ok)
        ui::MessageBox(ui::Icon::Error, "Cannot log to " + path + ": " + QString::fromStdString(error),
                       ui::Buttons::Ok);
    if (ok) {
        // Made absolute, so the remembered path still names the same file when the program is next
        // started from another directory.
        m_lastFile = QFileInfo(path).absoluteFilePath();
        ui::settings::Set("log/file", m_lastFile);
        ui::settings::Save();
    }
    showFileState();
    return ok;
}

// The box already has its new state on entry, but a tick means no more than a request: logging
// starts only after a file is chosen.
void TFrm_log::CBox_fileClick()
{
    if (!CBox_file->isChecked()) {
        m_log.stopFile();
        showFileState();
        return;
    }
    // The chooser does not ask about a file that exists: the question below says what
    // happens to it, which "replace it?" would not (the lines were appended).
    ui::FileDialogRequest request{ui::FileDialogKind::Save, "Log to file", "Log (*.log);;All files (*)",
                                  QStringLiteral("log"), m_lastFile};
    request.askBeforeReplacing = false;
    const QString path = ui::FileDialog(this, request);
    // Stays Append when no question is asked, so a new or empty file passes the test below.
    ui::Answer answer = ui::Answer::Append;
    // A file with nothing in it, or a device (/dev/null), is the same either way.
    if (const QFileInfo chosen(path); !path.isEmpty() && chosen.isFile() && chosen.size() > 0)
        answer = ui::MessageBox(ui::Icon::Warning,
                                QFileInfo(path).fileName() +
                                    " already exists.\nAppend the new lines to what it holds, or replace it?",
                                ui::Buttons::AppendReplaceCancel, ui::Answer::Append);
    // An empty path means the chooser was cancelled. Cancel in the question matches neither
    // answer, so nothing is started.
    if (!path.isEmpty() && (answer == ui::Answer::Append || answer == ui::Answer::Replace))
        startFile(path, answer == ui::Answer::Replace);
    // After a cancel the box is still ticked while the log may be off; this sets it back.
    showFileState();
}

void TFrm_log::showFileState()
{
    const bool on = m_log.fileOn();
    {
        // Without the blocker, setting the tick would run CBox_fileClick, which would open the
        // chooser or stop the file.
        const QSignalBlocker quiet(CBox_file);
        CBox_file->setChecked(on);
    }
    if (on)
        Lab_file->setText(QString::fromStdString(m_log.filePath()));
    else if (m_log.fileFailures() > 0)
        Lab_file->setText("off: " + QString::fromStdString(m_log.fileError()));
    else
        Lab_file->setText(QStringLiteral("off"));
    // Whether the timer runs depends on fileOn, so it is settled again whenever the file state is
    // shown.
    updateTimer();
}

void TFrm_log::updateTimer()
{
    // Awake only for someone: the window on screen, or a file being written.
    if (isVisible() || m_log.fileOn())
        Timer1->start();
    else
        Timer1->stop();
}

// Catches up at once with what came while the window was hidden, rather than after the first
// RefreshMs.
void TFrm_log::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appendFinal();
    updateTimer();
}

// Escape with a modifier held, like the other keys, goes on to QWidget.
void TFrm_log::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// While a file is being written the timer runs on behind the hidden window, so flushing and the
// check for failures continue.
void TFrm_log::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}
