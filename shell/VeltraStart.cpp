#include "shell/VeltraStart.h"

#include "exchange/Scan.h"
#include "exchange/Session.h"
#include "link/LinkErrorText.h"
#include "link/SerialDevices.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "link/StagePresets.h"
#include "shell/PortsDialog.h"
#include "shell/StagePicture.h"
#include "shell/VeltraMain.h"
#include "ui/Dialogs.h"
#include "ui/DropDown.h"
#include "ui/RadioGroup.h"
#include "ui/Settings.h"
#include "ui/ValueLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

TFrm_start *Frm_start = nullptr;

const QString TFrm_start::VersionText = QStringLiteral("Version: " VELTRA_VERSION);
const QString TFrm_start::CaptionStart = QStringLiteral("Veltra " VELTRA_VERSION);

namespace {

// The items of the "Start Options :" and "Initialize to :" groups, in the order the
// groups list them. What START does follows from the kind of the item chosen, never from
// where the item stands in its group. `stored` is the number the settings keep for an
// item: its place in the group when choices were first remembered, which settings files
// still hold whatever the order of the group now.
struct StartItem {
    const char *text;
    std::optional<exchange::SearchKind> search;  // none: "No search", the port is only opened
    int stored;
};
constexpr StartItem StartItems[] = {
    {"Single Axis", exchange::SearchKind::SingleAxis, 0},
    {"Network, scan 1 to 4", exchange::SearchKind::Network4, 1},
    {"Network, scan 1 to 16", exchange::SearchKind::Network16, 2},
    {"No search", std::nullopt, 3},
};

struct PresetItem {
    const char *text;
    Preset preset;
    int stored;
};
constexpr PresetItem PresetItems[] = {
    {"do nothing", Preset::None, 0},
    {"Tarsis", Preset::Tarsis, 1},
    {"Orvan", Preset::Orvan, 2},
    {"Default", Preset::Default, 3},
};

template <typename Item, std::size_t N>
QStringList itemTexts(const Item (&items)[N])
{
    QStringList texts;
    for (const Item &item : items)
        texts << item.text;
    return texts;
}

// The item a group shows selected; the first one when none is (as the window opens).
template <typename Item, std::size_t N>
const Item &chosenItem(const Item (&items)[N], const ui::RadioGroup *group)
{
    const int index = group->itemIndex();
    return index >= 0 && index < static_cast<int>(N) ? items[index] : items[0];
}

// The number the settings keep for the selected item, -1 for none selected.
template <typename Item, std::size_t N>
int storedNumber(const Item (&items)[N], const ui::RadioGroup *group)
{
    const int index = group->itemIndex();
    return index >= 0 && index < static_cast<int>(N) ? items[index].stored : -1;
}

// The item that the number kept under `key` stands for, or -1 when the setting is missing
// or nonsense.
template <typename Item, std::size_t N>
int rememberedChoice(const char *key, const Item (&items)[N])
{
    const int stored = ui::settings::Int(key, -1, 0, 255);
    for (std::size_t i = 0; i < N; ++i)
        if (stored >= 0 && items[i].stored == stored)
            return static_cast<int>(i);
    return -1;
}

ui::DropDown *dropDown(const QString &name, const QString &format, int count, const QString &accessible,
                       QWidget *parent)
{
    auto *box = new ui::DropDown(parent);
    box->setObjectName(name);
    box->setInsertPolicy(QComboBox::NoInsert);
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items << format.arg(i);
    box->addItems(items);  // one insertion: the edit field takes its text once, not per item
    // Nothing is selected until the operator picks an item; the edit field only shows
    // what START will use then.
    box->setCurrentIndex(-1);
    box->setEditText(format.arg(1));
    box->setAccessibleName(accessible);
    box->lineEdit()->setAccessibleName(accessible);
    return box;
}

// Draws each item of the port list with where that COM number goes: the device path or
// the network URL of $VELTRA_COM<n>, read when the list is drawn. The items' own text,
// and so what the edit field shows, stays "COM: n".
class PortItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const int port = index.row() + 1;
        if (port >= 1 && port <= PortCount) {
            option->text += QStringLiteral("   ") + QString::fromStdString(PortNames[port]);
            if (!PortPresent(PortNames[port]))
                option->text += QStringLiteral("   (missing)");
        }
    }
};

// The same for tooltips and screen readers, as the port table stands when the list opens
// (watch the list's view for that); the open list is made wide enough to show the longest
// target whole.
class PortDescriptions final : public QObject
{
public:
    explicit PortDescriptions(QComboBox *box) : QObject(box), m_box(box) {}
    void update()
    {
        for (int port = 1; port <= PortCount && port <= m_box->count(); ++port) {
            const QString target = QString::fromStdString(PortNames[port]);
            m_box->setItemData(port - 1, target, Qt::ToolTipRole);
            m_box->setItemData(port - 1, target, Qt::AccessibleDescriptionRole);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            update();
            QWidget *popup = m_box->view()->window();
            const int need = m_box->view()->sizeHintForColumn(0) +
                             2 * popup->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                             m_box->view()->verticalScrollBar()->sizeHint().width();
            if (popup != m_box->window() && popup->width() < need)
                popup->resize(need, popup->height());
        }
        return false;
    }

private:
    QComboBox *m_box;
};
}  // namespace

TFrm_start::TFrm_start(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName("Frm_start");
    setWindowTitle("Veltra Operating Environment");

    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    outer->addLayout(left);

    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    Label4 = label("Label4", "Veltra Controller");
    QFont title = Label4->font();
    title.setPointSize(20);
    title.setBold(true);
    Label4->setFont(title);
    Label1 = label("Label1", "DC-Motor Motion Control");
    QFont sub = Label1->font();
    sub.setPointSize(12);
    Label1->setFont(sub);
    Label7 = label("Label7", "now networks up to 16");
    Label2 = label("Label2", VersionText);
    left->addWidget(Label4);
    left->addWidget(Label1);
    left->addWidget(Label7);
    left->addWidget(Label2);

    auto *status = new QHBoxLayout;
    Label5 = label("Label5", "Status:");
    Lab_systemstatus = new ui::ValueLabel("Link status", this);
    Lab_systemstatus->setObjectName("Lab_systemstatus");
    Lab_systemstatus->setText("n.a.");
    status->addWidget(Label5);
    status->addWidget(Lab_systemstatus, 1);
    left->addLayout(status);

    Lab_wait = new ui::ValueLabel("Search progress", this);
    Lab_wait->setObjectName("Lab_wait");
    Lab_wait->setText("...wait, ...checking system");
    Lab_wait->setAlignment(Qt::AlignCenter);
    QFont bold = Lab_wait->font();
    bold.setBold(true);
    Lab_wait->setFont(bold);
    Lab_wait->setMinimumHeight(Lab_wait->fontMetrics().height() + 4);
    Lab_wait->hide();

    RG_StartOption = new ui::RadioGroup("Start Options :", itemTexts(StartItems), 1, this);
    RG_StartOption->setObjectName("RG_StartOption");
    RG_StartOption->setItemIndex(0);
    RG_StartOption->setToolTip("Choose how to start the program");
    CB_axis = dropDown("CB_axis", "Dev %1", MaxAxis, "Axis for a single axis start", this);
    auto *startRow = new QHBoxLayout;
    startRow->addWidget(RG_StartOption, 1);
    startRow->addWidget(CB_axis, 0, Qt::AlignBottom);
    left->addLayout(startRow);

    RG_StageOption = new ui::RadioGroup("Initialize to :", itemTexts(PresetItems), 1, this);
    RG_StageOption->setObjectName("RG_StageOption");
    RG_StageOption->setItemIndex(0);
    RG_StageOption->setToolTip("Choose how to start the program");

    auto *GroupBox1 = new QGroupBox("RS-232 :", this);
    GroupBox1->setObjectName("GroupBox1");
    auto *g = new QVBoxLayout(GroupBox1);
    auto *port = dropDown("CB_port", "COM: %1", PortCount, "COM port", GroupBox1);
    auto *descriptions = new PortDescriptions(port);
    port->setListPreparation([port, descriptions](QAbstractItemView *list) {
        port->setItemDelegate(new PortItemDelegate(port));
        list->installEventFilter(descriptions);
    });
    CB_port = port;
    Btn_closeCom = new QPushButton("&Close COM", GroupBox1);
    Btn_closeCom->setObjectName("Btn_closeCom");
    Btn_ports = new QPushButton("&Ports...", GroupBox1);
    Btn_ports->setObjectName("Btn_ports");
    Btn_ports->setAccessibleName("Ports");
    Btn_ports->setToolTip("Which device or network port each COM port stands for");
    g->addWidget(CB_port);
    g->addWidget(Btn_closeCom);
    g->addWidget(Btn_ports);
    auto *optionsRow = new QHBoxLayout;
    optionsRow->addWidget(RG_StageOption, 1);
    optionsRow->addWidget(GroupBox1, 1, Qt::AlignTop);
    left->addLayout(optionsRow);

    left->addWidget(Lab_wait);

    auto *buttons = new QHBoxLayout;
    Btn_start = new QPushButton("&START", this);
    Btn_start->setObjectName("Btn_start");
    QFont startFont = Btn_start->font();
    startFont.setBold(true);
    Btn_start->setFont(startFont);
    Btn_start->setDefault(true);
    Btn_about = new QPushButton("&About", this);
    Btn_about->setObjectName("Btn_about");
    BtnQuit = new QPushButton("&Quit", this);
    BtnQuit->setObjectName("BtnQuit");
    // Enter on a focused button presses that button; elsewhere in the window it is START.
    for (QPushButton *b : {Btn_about, BtnQuit, Btn_closeCom, Btn_ports})
        b->setAutoDefault(true);
    buttons->addWidget(Btn_start, 2);
    buttons->addWidget(Btn_about, 1);
    buttons->addWidget(BtnQuit, 1);
    left->addLayout(buttons);

    Label8 = label("Label8", QString());
    Label8->setWordWrap(true);
    Label8->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    left->addWidget(Label8, 1);

    Image1 = label("Image1", QString());
    Image1->setFixedSize(stage_picture::Width, stage_picture::Height);
    Image1->setAccessibleName("Picture of the stage set-up");
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    outer->addWidget(Image1, 0, Qt::AlignTop);

    Label6 = new QLabel("Info", Image1);
    Label6->setObjectName("Label6");
    Label6->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont info = Label6->font();
    info.setBold(true);
    Label6->setFont(info);
    Label6->move(112, 336);

    // Ctrl+Q does what Quit does.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, BtnQuit,
            &QPushButton::click);
    connect(Btn_start, &QPushButton::clicked, this, &TFrm_start::Btn_startClick);
    connect(BtnQuit, &QPushButton::clicked, this, &TFrm_start::BtnQuitClick);
    connect(Btn_about, &QPushButton::clicked, this, &TFrm_start::Btn_aboutClick);
    connect(Btn_closeCom, &QPushButton::clicked, this, &TFrm_start::Btn_closeComClick);
    connect(Btn_ports, &QPushButton::clicked, this, &TFrm_start::Btn_portsClick);
    connect(RG_StartOption, &ui::RadioGroup::changed, this, &TFrm_start::RG_StartOptionClick);

    FormCreate();
    restoreChoices();
    setFixedSize(sizeHint().expandedTo(QSize(760, stage_picture::Height + 24)));
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TFrm_start::FormCreate()
{
    Label8->setText("Connect the controllers to the serial port, choose the port, how to look for the "
                    "controllers and which parameters to load into them, then press START.");
}

uint8_t TFrm_start::selectedPort() const
{
    return static_cast<uint8_t>(CB_port->currentIndex() >= 0 ? CB_port->currentIndex() + 1 : 1);
}

std::optional<exchange::SearchKind> TFrm_start::chosenSearch() const
{
    return chosenItem(StartItems, RG_StartOption).search;
}

Preset TFrm_start::chosenPreset() const
{
    return chosenItem(PresetItems, RG_StageOption).preset;
}

bool TFrm_start::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TFrm_start::FormActivate()
{
    Label2->setText(VersionText);
}

bool TFrm_start::eventFilter(QObject *watched, QEvent *event)
{
    // The stage drawing is the picture label's whole content.
    if (watched == Image1 && event->type() == QEvent::Paint) {
        QPainter painter(Image1);
        stage_picture::paint(painter);
        return true;
    }
    if (watched == Image1 && event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        Image1MouseMove(p.x(), p.y());
    }
    return QWidget::eventFilter(watched, event);
}

void TFrm_start::Image1MouseMove(int x, int y)
{
    const bool inside = x > 33 && x < 215 && y > 306 && y < 384;
    if (inside == m_legendShown)
        return;
    if (inside)
        legend()->show();
    else if (Memo1)
        Memo1->hide();
    m_legendShown = inside;
}

QPlainTextEdit *TFrm_start::legend()
{
    // Made when first shown: a text editor is a large part of what the start screen would
    // otherwise load before its first paint, for a legend most operators never call up.
    if (!Memo1) {
        Memo1 = new QPlainTextEdit(Image1);
        Memo1->setObjectName("Memo1");
        Memo1->setReadOnly(true);
        Memo1->setAccessibleName("Picture legend");
        Memo1->setPlainText("Picture shows:\n\n X:  Tarsis-L\n Y:  Tarsis-S\n Z:  Tarsis-S");
        Memo1->setGeometry(8, 8, 150, 104);
        Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Memo1->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return Memo1;
}

void TFrm_start::keyPressEvent(QKeyEvent *event)
{
    // Enter starts, as in a dialog: a key that no control took (the option groups do not
    // take it) reaches the window. A focused button takes Enter itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Btn_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_start::closeEvent(QCloseEvent *event)
{
    // FormClose: closing the start screen ends the program.
    BtnQuitClick();
    event->accept();
}

void TFrm_start::BtnQuitClick()
{
    RS_close();
    QCoreApplication::quit();
}

void TFrm_start::Btn_aboutClick()
{
    ui::MessageBox(ui::Icon::Information,
                   QString("Veltra Controller\nDC-Motor Motion Control, networks up to 16 axes\n%1").arg(VersionText),
                   ui::Buttons::Ok);
}

void TFrm_start::Btn_closeComClick()
{
    RS_close();
    showPortClosed("COM port closed");
}

void TFrm_start::showPortClosed(const QString &status)
{
    Lab_systemstatus->setText(status);
    CB_port->setEnabled(true);
}

void TFrm_start::Btn_portsClick()
{
    TFrm_ports dialog(this);
    dialog.exec();
}

namespace {
// A remembered item of a list, or none when the setting is missing or nonsense.
int rememberedItem(const char *key, int count)
{
    return ui::settings::Int(key, -1, 0, count - 1);
}
}  // namespace

void TFrm_start::restoreChoices()
{
    // Only the controls are set: nothing goes on the line until START is pressed.
    if (const int port = rememberedItem("start/port", CB_port->count()); port >= 0)
        CB_port->setCurrentIndex(port);
    if (const int axis = rememberedItem("start/axis", CB_axis->count()); axis >= 0)
        CB_axis->setCurrentIndex(axis);
    if (const int option = rememberedChoice("start/option", StartItems); option >= 0)
        RG_StartOption->setItemIndex(option);
    if (const int preset = rememberedChoice("start/preset", PresetItems); preset >= 0)
        RG_StageOption->setItemIndex(preset);
}

void TFrm_start::rememberChoices() const
{
    ui::settings::Set("start/port", CB_port->currentIndex());
    ui::settings::Set("start/axis", CB_axis->currentIndex());
    ui::settings::Set("start/option", storedNumber(StartItems, RG_StartOption));
    ui::settings::Set("start/preset", storedNumber(PresetItems, RG_StageOption));
    ui::settings::Save();
}

void TFrm_start::RG_StartOptionClick()
{
    CB_axis->setEnabled(chosenSearch() == exchange::SearchKind::SingleAxis);
}

bool TFrm_start::openPort()
{
    // A port whose far end hung up stays dead: it is opened again by its name, which
    // may lead to a new device now (the adapter plugged in again, the device restarted).
    const bool reopening = ComOpen && exchange::PortHungUp(ProgramLine());
    if (ComOpen && !reopening)
        return true;
    if (reopening)
        RS_close();
    else
        ComPort = selectedPort();
    const exchange::PortOpen opened = exchange::OpenPort(ProgramLine(), ComPort);
    if (!opened.portOpened) {
        const QString why =
            QString::fromStdString(OpenFailureLine(ComPort, opened.code, opened.openCause, opened.holders));
        if (ui::MessageBox(ui::Icon::Error, "ERROR: RS232 Initialization failed\n" + why + "\nExit program now ?",
                           ui::Buttons::YesNo, ui::Answer::No) == ui::Answer::Yes) {
            BtnQuitClick();
        } else {
            Lab_systemstatus->setText("not connected");
        }
        return false;
    }
    Lab_systemstatus->setText(reopening ? "COM opened again: the line had been cut" : "COM initialized");
    CB_port->setEnabled(false);
    if (opened.code == rs::SetBufferFailed)
        ui::MessageBox(ui::Icon::Error, "ERROR: Set Buffer failed", ui::Buttons::Ok);
    return true;
}

void TFrm_start::handOver()
{
    Lab_wait->hide();
    Frm_main->showMaximized();
    hide();
}

void TFrm_start::Btn_startClick()
{
    const Preset preset = chosenPreset();
    StagePreset = static_cast<uint8_t>(preset);
    rememberChoices();
    if (!openPort())
        return;
    const std::optional<exchange::SearchKind> search = chosenSearch();
    if (!search) {  // "No search"
        handOver();
        return;
    }

    Lab_wait->setText(QString());
    Lab_wait->show();
    // No events are handled until the search ends: lay the label out and paint it now.
    layout()->activate();
    Lab_wait->repaint();
    const uint8_t single = static_cast<uint8_t>(CB_axis->currentIndex() >= 0 ? CB_axis->currentIndex() + 1 : 1);
    const exchange::ScanOutcome scan = exchange::Scan(ProgramLine(), exchange::StartScanPlan(*search, single, preset),
                                                      [this](uint8_t n, bool answered) {
                                                          Lab_wait->setText(ProbeProgressText(n, answered));
                                                          repaint();
                                                      });
    if (scan.sendError) {
        const QString text = QString("Error %1,  No controller found\nExit program now ?").arg(scan.sendError);
        if (ui::MessageBox(ui::Icon::Warning, text, ui::Buttons::YesNo, ui::Answer::No) == ui::Answer::Yes) {
            // The program ends once control is back in the event loop; nothing more
            // is sent over the closed port meanwhile.
            BtnQuitClick();
            return;
        }
        Btn_closeComClick();
        handOver();
        return;
    }
    QString caption = CaptionStart;
    for (const uint8_t n : scan.found)
        caption += QString(" [Ch_%1]").arg(n);

    Frm_main->showConnectedStatusRows();
    if (ActiveAxis == 0) {
        if (ui::MessageBox(ui::Icon::Warning, "No Veltra Controller found\nExit program now ?", ui::Buttons::YesNo,
                           ui::Answer::No) == ui::Answer::Yes) {
            BtnQuitClick();
            return;
        }
        Lab_wait->setText(QString());
        return;
    }
    Frm_main->FinishSearch(caption);
    handOver();
}
