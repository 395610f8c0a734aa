#include "macros/VeltraFile.h"
#include "link/SerialDriver.h"

#include "console/VeltraEditor.h"
#include "core/MacroCompare.h"
#include "core/MacroFileIo.h"
#include "exchange/LineText.h"
#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/SharedState.h"
#include "ui/Caption.h"
#include "ui/Dialogs.h"
#include "ui/LineText.h"
#include "ui/RadioGroup.h"
#include "ui/Settings.h"
#include "ui/ValueLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <map>

TFrm_file *Frm_file = nullptr;

namespace {

// The dialogs' filter in the toolkit's form: "Veltra Macro File (*.VMF);;...".
QString dialogFilter()
{
    const QStringList parts = ui::FromLine(std::string(macro::FileFilter)).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains(parts[i + 1]) ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    return filters.join(";;");
}

// The system's long time format without the time zone that the toolkit adds to it.
QString longTime()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression("\\s*\\bt+\\b\\s*"));
    return QLocale::system().toString(QTime::currentTime(), format.trimmed());
}

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(ui::PlainCaption(caption));
    return b;
}

QPlainTextEdit *memo(const char *name, const QString &firstLine, const QString &accessible, QWidget *parent)
{
    auto *m = new QPlainTextEdit(firstLine, parent);
    m->setObjectName(name);
    m->setAccessibleName(accessible);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return m;
}

const char *stateText(macro::SlotState state)
{
    switch (state) {
    case macro::SlotState::Identical: return "identical";
    case macro::SlotState::Different: return "different";
    case macro::SlotState::OnlyInFile: return "only in the file";
    case macro::SlotState::OnlyInController: return "only in the controller";
    case macro::SlotState::Empty: break;
    }
    return "";
}

// A macro text with the characters that differ from the other side marked.
QLabel *markedText(const std::string &text, const std::vector<bool> &marks)
{
    QString html;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool marked = i < marks.size() && marks[i];
        if (marked != open) {
            html += marked ? "<span style=\"background-color:#ff9090; font-weight:bold\">" : "</span>";
            open = marked;
        }
        html += QString(QChar::fromLatin1(text[i])).toHtmlEscaped();
    }
    if (open)
        html += "</span>";
    auto *l = new QLabel("<tt>" + html + "</tt>");
    l->setTextFormat(Qt::RichText);
    l->setAccessibleName(ui::FromLine(text));
    l->setContentsMargins(4, 0, 4, 0);
    return l;
}

}  // namespace

// While a copy runs, no other operation may reach the line: an Update, a command or
// an axis change in the middle would send the remaining macros to another controller
// or mix their replies into the copy. This holds the operator's input away from the
// windows that talk to the line, and says so (a beep and the file manager's status)
// instead of dropping it silently. Boxes and dialogs take input whatever runs beneath
// them (a box of the copy's read-back must be answerable), and so do the windows that
// never touch the line (the comparison, and those given to leaveUsableDuringCopy). The
// editor's STOP buttons ask the copy to end at the next slot boundary; their stop goes
// out once the copy has ended. The file manager's own controls that do not belong to
// the copy are disabled meanwhile (setCopying). Windows still repaint and timers still
// fire (the polls skip their turn while the copy holds the line).
class TFrm_file::InputHold : public QObject
{
public:
    explicit InputHold(TFrm_file *file) : m_file(file) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

    // The STOP button pressed during the copy, to be pressed again once it has ended.
    QPointer<QAbstractButton> stopPressed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            if (allowed(w))
                return false;
            refuse(w, event);
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletRelease: return !allowed(w);
        case QEvent::Close: return event->spontaneous() && !allowed(w);
        default: return false;
        }
    }

private:
    bool allowed(QWidget *w) const
    {
        QWidget *top = w->window();
        // Boxes, file dialogs and any other modal window: the operator must be able to answer.
        if (qobject_cast<QDialog *>(top) || top->isModal() || QApplication::activeModalWidget() == top)
            return true;
        if (top == m_file->Frm_compare)
            return true;
        for (const QPointer<QWidget> &usable : m_file->m_usableDuringCopy)
            if (usable && (w == usable || usable->isAncestorOf(w)))
                return true;
        // The file manager itself: what is not disabled belongs to the copy's view.
        return top == m_file && w != m_file->Btn_copy && !m_file->Btn_copy->isAncestorOf(w);
    }

    void refuse(QWidget *w, QEvent *event)
    {
        QAbstractButton *stop = stopButton(w);
        const bool press =
            event->type() == QEvent::MouseButtonPress || (event->type() == QEvent::KeyPress && stop &&
                                                          (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space ||
                                                           static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                                                           static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter));
        if (stop && press) {
            stopPressed = stop;
            m_file->StatusBar1->showMessage("STOP: the macro copy ends after this macro, then the stop goes out");
            return;
        }
        // One beep per refused press, none for the key repeats and releases around it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->isAutoRepeat())
            return;
        ui::Beep();
        m_file->StatusBar1->showMessage("A macro copy is running: wait until it has ended, or press STOP");
    }

    // The editor's STOP buttons (the tool bar's and the jog bar's), whatever part of
    // them was hit.
    static QAbstractButton *stopButton(QWidget *w) { return Frm_editor ? Frm_editor->stopButtonAt(w) : nullptr; }

    TFrm_file *m_file;
};

TFrm_file::TFrm_file(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("Frm_file");
    setWindowTitle("Veltra File Manager");

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 0, 6, 0);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    MainMenu1->setAccessibleName("Menu");
    CLOSE1 = MainMenu1->addAction("CLOSE");
    CLOSE1->setObjectName("CLOSE1");
    mm_recent = MainMenu1->addMenu("&Recent files");
    mm_recent->setObjectName("mm_recent");
    connect(mm_recent, &QMenu::aboutToShow, this, &TFrm_file::fillRecentMenu);
    v->setMenuBar(MainMenu1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    v->addLayout(grid, 1);

    // Left: the file.
    Btn_openfile = button("Btn_openfile", "Open File", this);
    Lab_filename = new ui::ValueLabel("File name", this);
    Lab_filename->setObjectName("Lab_filename");
    Lab_filename->setText("File Name");
    Lab_filename->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(Btn_openfile);
    fileRow->addWidget(Lab_filename, 1);
    grid->addLayout(fileRow, 0, 0);
    Memo_file = memo("Memo_file", "File Contents", "File contents", this);
    grid->addWidget(Memo_file, 1, 0);

    // Middle: the copy.
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    Btn_copy = button("Btn_copy", "copy to Veltra  >", this);
    Btn_copy->setAccessibleName("copy to Veltra");
    Btn_copy->setMinimumHeight(40);
    Btn_copy->installEventFilter(this);
    middle->addWidget(Btn_copy);
    Panel2 = new QLabel("Copy data", Btn_copy);
    Panel2->setObjectName("Panel2");
    Panel2->setAccessibleName("Copy data");
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setAutoFillBackground(true);
    Panel2->setBackgroundRole(QPalette::Window);  // not the button's role it would inherit
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setAttribute(Qt::WA_NoMousePropagation);  // a click on the strip is no click on the button
    {
        QPalette p = Panel2->palette();
        p.setColor(QPalette::Window, Qt::red);
        p.setColor(QPalette::WindowText, Qt::black);
        Panel2->setPalette(p);
        QFont bold = Panel2->font();
        bold.setBold(true);
        Panel2->setFont(bold);
    }
    Panel2->hide();
    RG_options = new ui::RadioGroup("Copy Options", {"clear && copy", "overwrite"}, 1, this);
    RG_options->setObjectName("RG_options");
    RG_options->setItemIndex(0);
    middle->addWidget(RG_options);
    QStringList axes;
    for (int i = 1; i <= MaxAxis; ++i)
        axes << QString::number(i);
    RG_address = new ui::RadioGroup(" Veltra Selection", axes, 4, this);
    RG_address->setObjectName("RG_address");
    RG_address->setItemIndex(0);
    RG_address->setEnabled(false);
    middle->addWidget(RG_address);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setAccessibleName("Copy progress");
    ProgressBar1->setRange(0, macro::SlotCount);
    ProgressBar1->setValue(0);
    middle->addWidget(ProgressBar1);
    middle->addStretch(1);
    Btn_close = button("Btn_close", "CLOSE", this);
    middle->addWidget(Btn_close);
    grid->addLayout(middle, 0, 1, 2, 1);

    // Right: the controller.
    Label2 = new QLabel("Veltra Macro List", this);
    Label2->setObjectName("Label2");
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setAccessibleName("Controller commands");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    auto *panelRow = new QHBoxLayout(Panel1);
    panelRow->setContentsMargins(4, 3, 4, 3);
    Btn_readveltra = button("Btn_readveltra", "Read Veltra", Panel1);
    Btn_save = button("Btn_save", "Save as...", Panel1);
    Btn_save->setAccessibleName("Save as");
    panelRow->addWidget(Btn_readveltra);
    panelRow->addWidget(Btn_save);
    auto *rightTop = new QHBoxLayout;
    rightTop->addWidget(Label2);
    rightTop->addWidget(Panel1, 1);
    grid->addLayout(rightTop, 0, 2);
    Memo_veltra = memo("Memo_veltra", "Veltra Contents", "Veltra contents", this);
    Label2->setBuddy(Memo_veltra);
    grid->addWidget(Memo_veltra, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    CBox_verify = new QCheckBox("&Verify after copy", this);
    CBox_verify->setObjectName("CBox_verify");
    CBox_verify->setAccessibleName("Verify after copy");
    CBox_verify->setChecked(true);
    middle->insertWidget(middle->indexOf(RG_options) + 1, CBox_verify);
    Btn_compare = button("Btn_compare", "Co&mpare", this);
    Btn_compare->setAccessibleName("Compare");
    middle->insertWidget(middle->indexOf(Btn_close), Btn_compare);

    Frm_compare = new QWidget(this, Qt::Window | Qt::WindowStaysOnTopHint);
    Frm_compare->setObjectName("Frm_compare");
    Frm_compare->setWindowTitle("Compare: file and Veltra");
    Grid_compare = new QTableWidget(0, 4, Frm_compare);
    Grid_compare->setObjectName("Grid_compare");
    Grid_compare->setAccessibleName("Comparison of file and controller macros");
    Grid_compare->setHorizontalHeaderLabels({"Macro", "State", "File", "Veltra"});
    Grid_compare->verticalHeader()->hide();
    Grid_compare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_compare->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    Grid_compare->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    Lab_compare = new QLabel(Frm_compare);
    Lab_compare->setObjectName("Lab_compare");
    Lab_compare->setAccessibleName("Comparison summary");
    Lab_compare->setWordWrap(true);
    Btn_compareClose = button("Btn_compareClose", "&Close", Frm_compare);
    Btn_compareClose->setAccessibleName("Close comparison");
    auto *compareLayout = new QVBoxLayout(Frm_compare);
    compareLayout->addWidget(Grid_compare);
    auto *compareFoot = new QHBoxLayout;
    compareFoot->addWidget(Lab_compare, 1);
    compareFoot->addWidget(Btn_compareClose);
    compareLayout->addLayout(compareFoot);
    Frm_compare->resize(820, 420);
    connect(Btn_compareClose, &QPushButton::clicked, Frm_compare, &QWidget::hide);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), Frm_compare), &QShortcut::activated, Frm_compare,
            &QWidget::hide);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setAccessibleName("Status");
    StatusBar1->setSizeGripEnabled(false);
    v->addWidget(StatusBar1);

    connect(Btn_readveltra, &QPushButton::clicked, this, &TFrm_file::Btn_readveltraClick);
    connect(Btn_save, &QPushButton::clicked, this, &TFrm_file::Btn_saveClick);
    connect(Btn_openfile, &QPushButton::clicked, this, &TFrm_file::Btn_openfileClick);
    connect(Btn_copy, &QPushButton::clicked, this, &TFrm_file::Btn_copyClick);
    connect(RG_address, &ui::RadioGroup::changed, this, &TFrm_file::RG_addressClick);
    connect(Btn_close, &QPushButton::clicked, this, &TFrm_file::Btn_closeClick);
    connect(CLOSE1, &QAction::triggered, this, &TFrm_file::CLOSE1Click);
    connect(Btn_compare, &QPushButton::clicked, this, &TFrm_file::Btn_compareClick);

    resize(900, 520);
}

TFrm_file::~TFrm_file() = default;

void TFrm_file::closeEvent(QCloseEvent *event)
{
    // The window lives for the whole run; closing it from its title bar only hides it.
    event->ignore();
    hide();
}

bool TFrm_file::eventFilter(QObject *watched, QEvent *event)
{
    // "Copy data" covers the middle of the copy button, leaving a narrow edge of it.
    if (watched == Btn_copy && event->type() == QEvent::Resize)
        Panel2->setGeometry(Btn_copy->rect().adjusted(4, 4, -4, -4));
    return QWidget::eventFilter(watched, event);
}

void TFrm_file::setReading(bool reading)
{
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, reading ? QColor(Qt::red) : palette().color(QPalette::Button));
    Panel1->setPalette(p);
}

void TFrm_file::Btn_readveltraClick()
{
    readVeltra();
}

void TFrm_file::showListingEvent(const exchange::ListingEvent &event)
{
    using Kind = exchange::ListingEvent::Kind;
    switch (event.kind) {
    case Kind::Zero:
        switch (event.zero) {
        case exchange::ZeroState::NotDefined: Memo_veltra->appendPlainText("[MACZERO] not defined"); break;
        case exchange::ZeroState::BadContents: Memo_veltra->appendPlainText("[MACZERO] ERROR wrong contents"); break;
        case exchange::ZeroState::Defined: Memo_veltra->appendPlainText("[MACZERO] " + ui::FromLine(event.text)); break;
        }
        break;
    case Kind::Macro:
        Memo_veltra->appendPlainText("[MC" + ui::FromLine(event.field) + "]   " + ui::FromLine(event.text));
        break;
    case Kind::OverRange: ui::MessageBox(ui::Icon::Information, "Macro over 31 not allowed", ui::Buttons::Ok); break;
    case Kind::BadNumber:
        ui::MessageBox(ui::Icon::Error,
                       QString("Macro number \"%1\" in the list is not a number").arg(ui::FromLine(event.field)),
                       ui::Buttons::Ok);
        break;
    }
}

void TFrm_file::showReadFailure(const exchange::Listing &listing)
{
    // A failed read must not pass for an empty controller, nor a read cut short for the
    // controller's whole listing: nothing of it stays on show.
    if (!listing.failed())
        return;
    Memo_veltra->clear();
    StatusBar1->showMessage("Reading the controller failed: " + ui::FromLine(LinkErrorText(listing.error())) +
                            "; nothing of it is shown");
    ReportLinkError(ProgramLine(), listing.error());
}

bool TFrm_file::readVeltra()
{
    setReading(true);
    Memo_veltra->clear();
    StatusBar1->clearMessage();
    ui::PaintNow(this);
    ControllerMacros.clear();
    ListingAxis = 0;
    const exchange::Listing listing =
        exchange::ReadListing(ProgramLine(), exchange::ListingReader::File,
                              [this](const exchange::ListingEvent &event) { showListingEvent(event); });
    if (!listing.failed()) {
        ControllerMacros = listing.table;
        ListingAxis = ActiveAxis;
    }
    showReadFailure(listing);
    setReading(false);
    return !listing.failed();
}

bool TFrm_file::leaveOutWhatAFileCannotCarry(macro::Table &macros)
{
    // A macro holding 0x1A, CR or LF would end the file or its line there when read back:
    // the macros after it would be lost without a word. The operator decides.
    const std::vector<int> bad = macro::SlotsTheFileCannotCarry(macros);
    if (bad.empty())
        return true;
    QStringList names;
    for (const int n : bad) {
        names << (n == 0 ? QString("zero") : QString::number(n));
        macros.set(n, "");
    }
    return ui::MessageBox(ui::Icon::Warning,
                          QString("Macro %1 holds a byte that a macro file cannot carry (0x1A, CR or LF).\n"
                                  "Save the other macros without it?")
                              .arg(names.join(", ")),
                          ui::Buttons::YesNo) == ui::Answer::Yes;
}

void TFrm_file::Btn_saveClick()
{
    QString path =
        ui::FileDialog(this, {ui::FileDialogKind::Save, "Save as", dialogFilter(),
                              ui::FromLine(std::string(macro::SaveExtension)), ui::settings::Text("macros/folder")});
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += "." + ui::FromLine(std::string(macro::SaveExtension));

    macro::Table saved = ControllerMacros;
    if (!leaveOutWhatAFileCannotCarry(saved))
        return;
    const std::string bytes =
        macro::WriteFile(saved, QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString(),
                         longTime().toStdString());
    // The new file is written whole beside the old one and only then put in its place:
    // a failed or interrupted save leaves the old file as it was (the same writer as
    // veltractl's and the Python module's).
    if (const std::string error = macro::WriteFileBytes(path.toStdString(), bytes); !error.empty()) {
        ui::MessageBox(ui::Icon::Error, QString("Cannot write %1:\n%2").arg(path, QString::fromStdString(error)),
                       ui::Buttons::Ok);
        return;
    }
    rememberFile(path);
}

void TFrm_file::rememberFile(const QString &path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList recent = ui::settings::TextList("macros/recent");
    recent.removeAll(full);
    recent.prepend(full);
    while (recent.size() > RecentCount)
        recent.removeLast();
    ui::settings::Set("macros/recent", recent);
    ui::settings::Set("macros/folder", QFileInfo(full).absolutePath());
    ui::settings::Save();
}

void TFrm_file::fillRecentMenu()
{
    mm_recent->clear();
    const QStringList recent = ui::settings::TextList("macros/recent");
    int i = 1;
    for (const QString &path : recent) {
        if (i > RecentCount)
            break;
        QAction *a = mm_recent->addAction(QString("&%1 %2").arg(i++).arg(path));
        connect(a, &QAction::triggered, this, [this, path] { openFile(path); });
    }
    if (recent.isEmpty())
        mm_recent->addAction("(none)")->setEnabled(false);
}

void TFrm_file::Btn_openfileClick()
{
    // Emptied first: a cancelled dialog also leaves nothing to copy.
    FileMacros.clear();
    const QString path = ui::FileDialog(
        this, {ui::FileDialogKind::Open, "Open", dialogFilter(), QString(), ui::settings::Text("macros/folder")});
    if (path.isEmpty())
        return;
    openFile(path);
}

void TFrm_file::openFile(const QString &path)
{
    FileMacros.clear();
    Lab_filename->setText("File: " + QFileInfo(path).absoluteFilePath());
    const macro::FileBytes file = macro::ReadFileBytes(path.toStdString());
    if (!file.error.empty()) {
        ui::MessageBox(ui::Icon::Error, QString("Cannot open %1:\n%2").arg(path, QString::fromStdString(file.error)),
                       ui::Buttons::Ok);
        return;
    }
    Memo_file->clear();
    const macro::FileRead read = macro::ReadFile(file.bytes);
    for (const std::string &line : read.shown)
        Memo_file->appendPlainText(ui::FromLine(line));
    FileMacros = read.table;
    rememberFile(path);
    for (std::size_t i = 0; i < read.overRange.size(); ++i)
        ui::MessageBox(ui::Icon::Information, "Macro over 31 not allowed", ui::Buttons::Ok);
    if (read.badNumber)
        ui::MessageBox(ui::Icon::Error,
                       QString("Macro number \"%1\" in the file is not a number").arg(ui::FromLine(read.badField)),
                       ui::Buttons::Ok);
    if (read.cutAt)
        ui::MessageBox(ui::Icon::Warning,
                       QString("%1 ends early: an end-of-file mark (byte 0x1A) at byte %2 of %3.\n"
                               "Nothing after it was read.")
                           .arg(path)
                           .arg(*read.cutAt + 1)
                           .arg(file.bytes.size()),
                       ui::Buttons::Ok);
}

void TFrm_file::setCopying(bool copying)
{
    m_copying = copying;
    // Nothing that opens a dialog, reads the line or changes what is copied may run
    // inside a copy; CLOSE waits for its end too.
    for (QWidget *w : std::initializer_list<QWidget *>{Btn_save, Btn_openfile, Btn_readveltra, Btn_compare, RG_options,
                                                       CBox_verify, RG_address, Btn_close, MainMenu1})
        w->setEnabled(!copying && (w != RG_address || NetworkMode));
}

exchange::CopyEvents TFrm_file::copyDisplay(const InputHold &hold)
{
    exchange::CopyEvents events;
    // A failed write ends the copy; the file's pane keeps showing the file.
    events.macro = [this](int n, const std::string &text, bool sent) {
        Memo_veltra->appendPlainText(QString("writing %1:").arg(n) + ui::FromLine(text) + (sent ? "" : "  FAILED"));
        ui::PaintNow(this);
    };
    events.slotDone = [this](int n) { ProgressBar1->setValue(n); };
    events.stopRequested = [&hold] { return !hold.stopPressed.isNull(); };
    // The read-back shows as Read Veltra shows its reading.
    events.readBackStarts = [this] {
        Panel2->hide();
        ProgressBar1->setValue(0);
        setReading(true);
        Memo_veltra->clear();
        ui::PaintNow(this);
    };
    events.listing = [this](const exchange::ListingEvent &event) { showListingEvent(event); };
    return events;
}

void TFrm_file::Btn_copyClick()
{
    if (m_copying)
        return;
    // A file from which no macro was read would only clear the controller.
    if (exchange::MacrosIn(FileMacros) == 0) {
        ui::MessageBox(ui::Icon::Information, "no macros in the file", ui::Buttons::Ok);
        return;
    }
    // The file's macros as they go on the line, by the rule of the command line: a
    // typographic dash becomes '-'; a control byte (which would end a command line early,
    // or with 0x01 select another controller in the middle of the copy) or any other
    // character the controllers cannot read refuses the whole file, and nothing goes out.
    const exchange::LineTable forLine = exchange::ForLine(FileMacros);
    if (!forLine.ok()) {
        ui::MessageBox(ui::Icon::Warning, QString::fromStdString(forLine.refusal + ": nothing of the file was sent"),
                       ui::Buttons::Ok);
        return;
    }
    setCopying(true);
    StatusBar1->clearMessage();
    InputHold hold(this);
    Panel2->setGeometry(Btn_copy->rect().adjusted(4, 4, -4, -4));
    Panel2->show();
    Memo_veltra->clear();

    // Verified: the controller is read back as Read Veltra reads it (its listing stays
    // on show) and compared with the file; the verdict is the last line. A copy in
    // which a send failed, or whose read-back differs, must not look like a good one.
    const exchange::CopyOutcome outcome = exchange::CopyMacros(
        ProgramLine(), forLine.table, {RG_options->itemIndex() == 0, CBox_verify->isChecked()}, copyDisplay(hold));

    Panel2->hide();
    ProgressBar1->setValue(0);
    if (outcome.verified) {
        ControllerMacros = outcome.readBack.table;
        ListingAxis = outcome.readBack.failed() ? 0 : ActiveAxis;
        showReadFailure(outcome.readBack);
        setReading(false);
    } else {
        Memo_veltra->clear();
    }
    for (const std::string &line : exchange::CopyVerdict(outcome))
        Memo_veltra->appendPlainText(ui::FromLine(line));
    const QPointer<QAbstractButton> stop = hold.stopPressed;
    setCopying(false);
    // The line failed: the operator decides at once whether to close the port.
    if (outcome.sendError)
        ReportLinkError(ProgramLine(), outcome.sendError);
    // The operator's STOP goes out now that the line is free.
    if (stop) {
        StatusBar1->showMessage("Macro copy stopped by the operator");
        stop->click();
    }
}

void TFrm_file::setAddressChoiceEnabled(bool enabled)
{
    RG_address->setEnabled(enabled);
}

void TFrm_file::leaveUsableDuringCopy(const QList<QWidget *> &windows)
{
    m_usableDuringCopy.clear();
    for (QWidget *w : windows)
        m_usableDuringCopy.append(w);
}

void TFrm_file::RG_addressClick()
{
    ui::Beep();
    if (!NetworkMode)
        return;
    const auto n = static_cast<uint8_t>(RG_address->itemIndex() + 1);
    if (n == ActiveAxis)
        return;
    if (SelectAxis(ProgramLine(), n))
        Memo_veltra->clear();
    else
        RG_address->setItemIndex(ActiveAxis - 1);  // runs this once more: a second beep
}

void TFrm_file::Btn_closeClick()
{
    hide();
}

void TFrm_file::CLOSE1Click()
{
    hide();
}

void TFrm_file::Btn_compareClick()
{
    // The listing held may be another controller's (read before another axis was
    // selected): the selected one is read first, as Read Veltra does.
    if (const uint8_t axis = ActiveAxis; axis != 0 && ListingAxis != axis && !readVeltra()) {
        Grid_compare->setRowCount(0);
        Lab_compare->setText(QString("Reading axis %1 failed: nothing compared.").arg(axis));
        Frm_compare->show();
        Frm_compare->raise();
        return;
    }
    // Every slot that is defined on either side, in slot order.
    const auto compared = macro::CompareTables(FileMacros, ControllerMacros);
    Grid_compare->setRowCount(0);
    std::map<macro::SlotState, int> counts;
    for (const macro::SlotComparison &c : compared) {
        if (c.state == macro::SlotState::Empty)
            continue;
        ++counts[c.state];
        const int row = Grid_compare->rowCount();
        Grid_compare->insertRow(row);
        Grid_compare->setItem(row, 0, new QTableWidgetItem(c.slot == 0 ? "zero" : QString::number(c.slot)));
        auto *state = new QTableWidgetItem(stateText(c.state));
        if (c.state != macro::SlotState::Identical)
            state->setForeground(QColor(0xC00000));
        Grid_compare->setItem(row, 1, state);
        Grid_compare->setCellWidget(row, 2, markedText(c.file, c.fileMarks));
        Grid_compare->setCellWidget(row, 3, markedText(c.controller, c.controllerMarks));
    }
    Grid_compare->resizeColumnToContents(0);
    Grid_compare->resizeColumnToContents(1);
    // An empty table alone would not say whether the two sides agree or nothing was read.
    QStringList parts;
    for (const macro::SlotState state : {macro::SlotState::Identical, macro::SlotState::Different,
                                         macro::SlotState::OnlyInFile, macro::SlotState::OnlyInController})
        if (counts[state] > 0)
            parts << QString("%1 %2").arg(counts[state]).arg(stateText(state));
    Lab_compare->setText(
        parts.isEmpty() ? QString("No macro on either side: open a file and read the controller "
                                  "(Read Veltra) to compare them.")
        : ListingAxis == 0
            ? QString("%1 macros: %2").arg(Grid_compare->rowCount()).arg(parts.join(", "))
            : QString("Axis %1: %2 macros: %3").arg(ListingAxis).arg(Grid_compare->rowCount()).arg(parts.join(", ")));
    Frm_compare->show();
    Frm_compare->raise();
    Frm_compare->activateWindow();  // Esc closes it at once
}
