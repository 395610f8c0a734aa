/*
 * Builds a small fixed-size tool window that shows the controller's command set as read-only text.
 * CommandList supplies the lines, and the constructor joins them into one text for the view, so an
 * edit to the list changes the window without further work. The window is centred the first time
 * it is shown. Esc and the close button both hide it, so the same window comes back on the next
 * show.
 */
#include "console/VeltraHelp.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

TFrm_help *Frm_help = nullptr;

// An entry is the command's letters, a tab and its meaning; group headings carry no tab, and empty
// strings space the groups. TM and TZ stand under both the reporting and the macro group. The last
// string must stay empty, because the constructor drops it.
QStringList TFrm_help::CommandList()
{
    return {
        "Motion and sequencing commands:",
        "AB\tAbort motion",
        "DH\tDefine home",
        "GH\tGo home",
        "MN\tMotor on",
        "MF\tMotor off",
        "MR\tMove Relative",
        "MA\tMove Absolute",
        "RP\tRepeat from beginning of line",
        "WA\tWait absolute time",
        "WS\tWait Stop",
        "FE \tFind edge (find origin position )",
        "",
        "Parameter setup commands:",
        "SV\tSet Velocity",
        "SA\tSet Acceleration",
        "DP\tDefine p-term (proportional gain)",
        "DI\tDefine i-term (integral gain)",
        "DD\tDefine d-term (derivative gain)",
        "DL\tDefine integration limit",
        "SM\tSet maximum following error",
        "LN\tLimit switch operation ON",
        "LF\tLimit switch operation OFF",
        "LL\tLimits switches active low",
        "LH\tLimit switches active high",
        "",
        "Reporting commands:",
        "CS\tReport Checksum",
        "TD\tTell dynamic target",
        "GP\tGet p-term",
        "GI\tGet i-term",
        "GD\tGet d-term",
        "GL\tGet integration limit",
        "TB\tTell board address",
        "TI\tTell iteration number",
        "TS\tTell status",
        "TM\tTell macro contents",
        "TZ\tTell Macro Zero",
        "TY\tTell programmed velocity",
        "TL\tTell programmed acceleration",
        "TE\tTell error (distance from target)",
        "TP\tTell position",
        "TT\tTell target",
        "TF\tTell profile following error",
        "TV\tTell actual velocity",
        "VE\tDisplay version number",
        "",
        "Utility commands:",
        "BN\tSet brake ON",
        "BF\tSet brake OFF",
        "EF\tEcho OFF ",
        "EN\tEcho ON",
        "RT\tReset system",
        "UD\tUpdate flash memory",
        "",
        "Macro commands:",
        "MD\tMacro definition",
        "EM\tExecute Macro",
        "RM\tReset macro",
        "TM\tReport macro contents",
        "TZ\tTell Macro Zero",
        "",
    };
}

TFrm_help::TFrm_help(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName("Frm_help");
    setWindowTitle("Veltra Command Set");
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setAccessibleName("Command list");
    // The tab stop lies four M-widths in, past the short command codes, so the meanings line up in
    // one column.
    Memo1->setTabStopDistance(Memo1->fontMetrics().horizontalAdvance("MM") * 2);
    // palette() gives a copy, so the changed colours take effect only once they are set back.
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo1->setPalette(pal);
    // The list ends with an empty line; the text control holds lines joined by breaks.
    const QStringList lines = CommandList();
    // {"A", "B", ""} becomes "A\nB\n". A last entry with text in it would be cut off here.
    Memo1->setPlainText(lines.mid(0, lines.size() - 1).join('\n') + '\n');
    v->addWidget(Memo1);
    setFixedSize(360, 420);
    // A reference looked up between commands: Esc puts it away, as the window's close
    // button does, for the operator who keeps the hands on the keyboard.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::hide);
}

// Centres the window on the first show only, so a place the operator moved it to later is kept.
// With 1920 x 1040 free at the origin, (959, 519) less (179, 209) puts the corner at (780, 310).
void TFrm_help::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

// The ignored event stops Qt from closing the window itself, so the hide has to be done here.
void TFrm_help::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}
