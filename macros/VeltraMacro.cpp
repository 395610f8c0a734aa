/*
 * Keeps the macro window's grid, the number field Edit2 and the text field Edit1 working together
 * on the addressed controller. Read List fills the grid from the events of exchange::ReadListing,
 * and moving in the grid copies the current row into the two fields. Store and Execute then take
 * the macro number from Edit2, not from the grid. m_listAxis remembers whose list was read;
 * activating the window while another axis is addressed empties grid and fields. Read List and
 * Store both use the strip Panel2 in a fixed order: busy state, exchange, Idle, and last a
 * possible failure text.
 */
#include "macros/VeltraMacro.h"

#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "core/MacroText.h"
#include "exchange/LineOwner.h"
#include "exchange/MacroListing.h"
#include "link/AxisSelect.h"
#include "link/LinkErrorText.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "ui/Caption.h"
#include "ui/Dialogs.h"
#include "ui/LineText.h"
#include "ui/Style.h"
#include "ui/ValueLabel.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

TFrm_macro *Frm_macro = nullptr;

namespace {

// The table widget itself has only 31 rows, because row 0 is its horizontal header. Grid row r is
// therefore table row r - 1 in everything below.
constexpr int GridRows = macro::SlotCount;  // the header row and macros 1..31
constexpr int StorePausePerChar = 10;       // ms the controller needs per character of "MD"

// With a null row the button is only created and the caller places it, as the constructor does
// with Button2. An empty hint leaves the button without a tooltip.
QPushButton *barButton(const char *name, const QString &caption, const QString &hint, QWidget *parent, QHBoxLayout *row)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(ui::PlainCaption(caption));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    if (row)
        row->addWidget(b);
    return b;
}

// Store and Execute send only a macro number the controller has (0 to 31).
std::optional<int> checkedMacroNumber(const QString &text)
{
    // The box is shown here, so callers only have to return on an empty result. Edit2 takes two
    // characters, so 32 or 99 can be typed and is turned away at this point.
    const std::optional<int> n = macro::MacroNumber(ui::ToLine(text));
    if (!n)
        ui::MessageBox(ui::Icon::Warning, QString("Macro number \"%1\" is not a number from 0 to 31").arg(text),
                       ui::Buttons::Ok);
    return n;
}

}  // namespace

// Builds the widgets, connects them and then calls FormCreate, which puts the items into the
// table. cell() and setCell() use those items without a null check, so nothing may call them
// before FormCreate has run.
TFrm_macro::TFrm_macro(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_macro");
    setWindowTitle("Veltra Macro Manager");
    const QFont fixed = ui::FixedPitchFont();

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    Panel1 = new QFrame(body);
    Panel1->setObjectName("Panel1");
    Panel1->setAccessibleName("Macro commands");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(4, 3, 4, 3);
    Btn_read = barButton("Btn_read", "Read List ", "Load macros from Veltra", Panel1, bar);
    Btn_clear = barButton("Btn_clear", "CLR List ", {}, Panel1, bar);
    Btn_store = barButton("Btn_store", "Store", "Transfer this to Veltra", Panel1, bar);
    Btn_execute = barButton("Btn_execute", "Execute", {}, Panel1, bar);
    Btn_stop = barButton("Btn_stop", "STOP", "Stop running macro", Panel1, bar);
    Btn_next = barButton("Btn_next", "Next", {}, Panel1, bar);
    Btn_clearZero = barButton("Btn_clearZero", "CLR Zero", {}, Panel1, bar);
    Btn_close = barButton("Btn_close", "CLOSE", {}, Panel1, bar);
    bar->addStretch(1);
    v->addWidget(Panel1);

    auto *editRow = new QHBoxLayout;
    editRow->setContentsMargins(4, 0, 4, 0);
    // Starts at 1 to match the first row, which FormCreate makes the current one.
    Edit2 = new QLineEdit("1", body);
    Edit2->setObjectName("Edit2");
    Edit2->setAccessibleName("Macro number");
    Edit2->setMaxLength(2);
    Edit2->setFont(fixed);
    Edit2->setFixedWidth(QFontMetrics(fixed).horizontalAdvance("000") + 12);
    // Lets eventFilter see the field lose the focus, which is what leads to Edit2Exit.
    Edit2->installEventFilter(this);
    Edit1 = new QLineEdit(body);
    Edit1->setObjectName("Edit1");
    Edit1->setAccessibleName("Macro text");
    Edit1->setMaxLength(32767);
    Edit1->setFont(fixed);
    ui::AcceptOnlyLineCharacters(Edit1);
    Button2 = barButton("Button2", "Store", "Transfer this to Veltra", body, nullptr);
    // Two buttons read "Store" and run the same handler; the separate accessible name tells them
    // apart for a screen reader.
    Button2->setAccessibleName("Store macro text");
    editRow->addWidget(Edit2);
    editRow->addWidget(Edit1, 1);
    editRow->addWidget(Button2);
    v->addLayout(editRow);

    StringGrid1 = new QTableWidget(GridRows - 1, 1, body);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setAccessibleName("Macro list");
    StringGrid1->setFont(fixed);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setShowGrid(true);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setWordWrap(false);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid1->horizontalHeader()->setFont(fixed);
    StringGrid1->verticalHeader()->setFont(fixed);
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setMinimumSectionSize(18);
    StringGrid1->verticalHeader()->setDefaultSectionSize(18);
    v->addWidget(StringGrid1, 1);

    auto *zeroRow = new QHBoxLayout;
    zeroRow->setContentsMargins(4, 0, 4, 0);
    Label1 = new QLabel("Macro Zero (AutoStart) =", body);
    Label1->setObjectName("Label1");
    Lab_zero = new ui::ValueLabel("Macro zero", body);
    Lab_zero->setObjectName("Lab_zero");
    Lab_zero->setText("Lab_zero");
    Lab_zero->setFont(fixed);
    Lab_zero->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setBuddy(Lab_zero);
    zeroRow->addWidget(Label1);
    zeroRow->addWidget(Lab_zero, 1);
    v->addLayout(zeroRow);

    Panel2 = new ui::ValueLabel("Activity", body);
    Panel2->setObjectName("Panel2");
    // Without this the label would not fill its background with the Window colour that setBusy and
    // showFailure put into its palette.
    Panel2->setAutoFillBackground(true);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = Panel2->font();
    bold.setBold(true);
    Panel2->setFont(bold);
    Panel2->setMinimumHeight(22);
    v->addWidget(Panel2);
    setBusy(Busy::Idle);

    setWidget(body);

    connect(Btn_read, &QPushButton::clicked, this, &TFrm_macro::Btn_readClick);
    connect(Btn_clear, &QPushButton::clicked, this, &TFrm_macro::Btn_clearClick);
    connect(Btn_store, &QPushButton::clicked, this, &TFrm_macro::Btn_storeClick);
    connect(Button2, &QPushButton::clicked, this, &TFrm_macro::Btn_storeClick);
    connect(Btn_execute, &QPushButton::clicked, this, &TFrm_macro::Btn_executeClick);
    connect(Btn_stop, &QPushButton::clicked, this, &TFrm_macro::Btn_stopClick);
    connect(Btn_next, &QPushButton::clicked, this, &TFrm_macro::Btn_nextClick);
    connect(Btn_clearZero, &QPushButton::clicked, this, &TFrm_macro::Btn_clearZeroClick);
    connect(Btn_close, &QPushButton::clicked, this, &TFrm_macro::Btn_closeClick);
    // Enter in the macro text clicks Store (Edit1KeyPress).
    connect(Edit1, &QLineEdit::returnPressed, Btn_store, &QPushButton::click);
    // currentCellChanged covers keyboard moves and clicks on another row; cellClicked adds the
    // click on the row that is already current, which changes nothing and so emits no change. A
    // click on another row runs the handler twice with the same result.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, &TFrm_macro::StringGrid1Click);
    connect(StringGrid1, &QTableWidget::cellClicked, this, &TFrm_macro::StringGrid1Click);
    connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
        // Restoring the window counts as activating it, even when the window area
        // kept it as its active window while it was minimized.
        const bool activated = !(before & Qt::WindowActive) || (before & Qt::WindowMinimized);
        // A change that leaves the window active, such as maximizing it, gives activated == false,
        // so the fields are left alone.
        if ((now & Qt::WindowActive) && !(now & Qt::WindowMinimized) && activated)
            FormActivate();
    });

    FormCreate();
}

// Gives each table row a header item and a text item; later code only changes their texts. Macro 1
// lands in table row 0, macro 31 in table row 30.
void TFrm_macro::FormCreate()
{
    StringGrid1->verticalHeader()->setFixedWidth(40);
    StringGrid1->setColumnWidth(0, 600);
    for (int r = 1; r < GridRows; ++r) {
        auto *fixedCell = new QTableWidgetItem(QString::number(r).rightJustified(3, ' '));
        fixedCell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StringGrid1->setVerticalHeaderItem(r - 1, fixedCell);
        auto *text = new QTableWidgetItem;
        // Without the editable flag a macro's text is changed in Edit1 and sent with Store, not
        // typed into the grid.
        text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        StringGrid1->setItem(r - 1, 0, text);
    }
    StringGrid1->setHorizontalHeaderItem(0, new QTableWidgetItem(" List of internal Macro Commands"));
    {
        // Code moving the current cell is no operator's move.
        const QSignalBlocker quiet(StringGrid1);
        StringGrid1->setCurrentCell(0, 0);
    }
    resize(720, 520);
}

// cell(1, 5) reads table row 4, and cell(0, 5) its row header. Row 0 has a text only in column 1.
// There is no range check as in setCell, so row must be 0 to 31.
QString TFrm_macro::cell(int col, int row) const
{
    if (row == 0)
        return col == 1 ? StringGrid1->horizontalHeaderItem(0)->text() : QString();
    if (col == 0)
        return StringGrid1->verticalHeaderItem(row - 1)->text();
    return StringGrid1->item(row - 1, 0)->text();
}

void TFrm_macro::setCell(int col, int row, const QString &text)
{
    // Row 0 and rows past 31 are ignored, so a number outside the grid changes nothing and no
    // missing item is touched.
    if (row < 1 || row >= GridRows)
        return;
    if (col == 0)
        StringGrid1->verticalHeaderItem(row - 1)->setText(text);
    else
        StringGrid1->item(row - 1, 0)->setText(text);
}

int TFrm_macro::currentRow() const
{
    // QTableWidget reports -1 when no cell is current; that counts as row 1, so the result can
    // always be given to cell(). Table row 4 gives 5.
    return std::max(StringGrid1->currentRow(), 0) + 1;
}

void TFrm_macro::setBusy(Busy state)
{
    QPalette p = Panel2->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    // Idle takes the colour from the window's palette, because Panel2's own may still hold the red
    // of an earlier state.
    p.setColor(QPalette::Window, state == Busy::Idle ? palette().color(QPalette::Button) : QColor(Qt::red));
    Panel2->setPalette(p);
    Panel2->setText(state == Busy::Loading ? "     Loading..." : state == Busy::Saving ? "     Saving..." : QString());
    if (state != Busy::Idle)
        ui::PaintNow(Panel2);  // seen before the exchange that follows holds the program
}

// Store writes to whichever controller is addressed at that moment, so text left from another axis
// could end up in the wrong one. A list of another axis is therefore dropped together with both
// fields. If the axis is the one last read, everything stays, including text being typed.
void TFrm_macro::FormActivate()
{
    if (m_listAxis == ActiveAxis)
        return;
    Btn_clearClick();
    Edit1->clear();
    Edit2->clear();
}

void TFrm_macro::Btn_readClick()
{
    setBusy(Busy::Loading);
    // Emptied before the exchange, so rows the new list does not name stay blank instead of
    // keeping the previous text.
    Btn_clearClick();
    ui::PaintNow(StringGrid1);
    using Kind = exchange::ListingEvent::Kind;
    // The lambda shows each finding before ReadListing returns, so rows can already be filled when
    // the outcome turns out to be a failure. That is why the failure branch below clears the grid
    // a second time.
    const exchange::Listing listing = exchange::ReadListing(
        ProgramLine(), exchange::ListingReader::Manager, [this](const exchange::ListingEvent &event) {
            switch (event.kind) {
            case Kind::Zero:
                Lab_zero->setText(event.zero == exchange::ZeroState::NotDefined    ? QString("not defined")
                                  : event.zero == exchange::ZeroState::BadContents ? QString("error during reading ")
                                                                                   : ui::FromLine(event.text));
                break;
            case Kind::Macro:
                setCell(0, static_cast<int>(event.number), ui::FromLine(event.field));
                setCell(1, static_cast<int>(event.number), ui::FromLine(event.text));
                break;
            case Kind::OverRange:
                ui::MessageBox(ui::Icon::Information, "Macros over 31 not allowed", ui::Buttons::Ok);
                break;
            case Kind::BadNumber:
                ui::MessageBox(
                    ui::Icon::Error,
                    QString("Macro number \"%1\" in the list is not a number").arg(ui::FromLine(event.field)),
                    ui::Buttons::Ok);
                break;
            }
        });
    // Idle has to come before showFailure: both write to Panel2, and the other order would wipe
    // the message.
    setBusy(Busy::Idle);
    if (listing.failed()) {
        // A failed read must not pass for a controller without macros, nor a read cut
        // short for the controller's whole list: nothing of it stays on show.
        Btn_clearClick();
        // Btn_clearClick has just written "---" here; after a failed read the label is blank
        // instead.
        Lab_zero->clear();
        showFailure("Reading failed: " + ui::FromLine(LinkErrorText(listing.error())) + "; nothing of it is shown");
        ReportLinkError(ProgramLine(), listing.error());
        return;
    }
    // m_listAxis and both fields stay as they were, so a list with an unreadable number does not
    // count as read.
    if (listing.badNumber)
        return;
    m_listAxis = ActiveAxis;
    // Filling cells does not move the current cell, so StringGrid1Click is not triggered by the
    // listing and the fields are set here.
    Edit1->setText(cell(1, currentRow()));
    Edit2->setText(QString::number(currentRow()));
}

void TFrm_macro::showFailure(const QString &text)
{
    QPalette p = Panel2->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Window, QColor(Qt::darkRed));
    Panel2->setPalette(p);
    Panel2->setText("     " + text);
}

// Empties the display only: nothing is sent to the controller, and m_listAxis keeps its value.
// FormActivate and Btn_readClick rely on it too.
void TFrm_macro::Btn_clearClick()
{
    for (int r = 1; r < GridRows; ++r)
        setCell(1, r, QString());
    Lab_zero->setText("---");
}

void TFrm_macro::Btn_storeClick()
{
    // A single character is refused like an empty field, so a store command never leaves here
    // without a text after the comma.
    if (Edit1->text().size() < 2) {
        ui::MessageBox(ui::Icon::Information, "No macro defined", ui::Buttons::Ok);
        return;
    }
    const std::optional<int> n = checkedMacroNumber(Edit2->text());
    if (!n)
        return;
    // Made before the busy strip is painted: painting it lets pending input run (a click
    // on another row sets both fields), and the store must write what was checked.
    const std::string command = "MD" + std::to_string(*n) + "," + ui::ToLine(Edit1->text());
    setBusy(Busy::Saving);
    setCell(1, currentRow(), "changed");
    uint8_t sent;
    {
        // The block keeps the pause alive through the wait as well as the send. For "MD5,MN" the
        // command has 6 characters, the closing return not counted, so the wait is 60 ms.
        const exchange::PollPause pause(ProgramLine());
        sent = RS_sendString(command + "\r");
        WaitMs(static_cast<int32_t>(command.size()) * StorePausePerChar);
    }
    // Ends the busy display before a possible failure text, as in Btn_readClick.
    setBusy(Busy::Idle);
    if (sent != rs::Ok)
        showFailure("Storing failed: " + ui::FromLine(LinkErrorText(sent)));
}

void TFrm_macro::Btn_executeClick()
{
    // Runs what the controller holds under this number. The text in Edit1 is not sent, so an
    // edited macro has to be stored first.
    const std::optional<int> n = checkedMacroNumber(Edit2->text());
    if (!n)
        return;
    Frm_position->showMinimized();  // a minimized monitor leaves the line to the macro
    RS_sendString("EM" + std::to_string(*n) + "\r");
}

void TFrm_macro::Btn_stopClick()
{
    // Any line stops a running macro.
    RS_sendString("xx\r");
}

void TFrm_macro::Btn_clearZeroClick()
{
    RS_sendString("MD0\r");
    Lab_zero->setText("---");
}

void TFrm_macro::Btn_nextClick()
{
    StepToNextAxis(ProgramLine());
}

void TFrm_macro::Btn_closeClick()
{
    // Minimizing keeps the list and m_listAxis. Restoring the window runs FormActivate, which
    // decides whether they still fit the addressed axis.
    showMinimized();
}

// Overwrites both fields with the current row, including text typed but not stored. The focus goes
// to Edit1, where Enter stores the macro.
void TFrm_macro::StringGrid1Click()
{
    Edit1->setText(cell(1, currentRow()));
    Edit2->setText(QString::number(currentRow()));
    Edit1->setFocus();
}

// Only text that is no number is reported here; the range 0 to 31 is checked by checkedMacroNumber
// once Store or Execute needs the number.
void TFrm_macro::Edit2Exit()
{
    // The macro text stays as typed; a number that does not convert is only reported.
    if (!macro::WholeNumber(ui::ToLine(Edit2->text())))
        ui::MessageBox(ui::Icon::Warning, QString("Macro number \"%1\" is not a number").arg(Edit2->text()),
                       ui::Buttons::Ok);
}

bool TFrm_macro::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit2 && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window is leaving the field; a box
        // or another window taking the focus is not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Edit2Exit();
    }
    // The focus change is only observed above; the base class still gets the event and decides
    // whether it goes on to the field.
    return ui::MdiChild::eventFilter(watched, event);
}
