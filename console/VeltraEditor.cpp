#include "console/VeltraEditor.h"

#include "link/AxisSelect.h"
#include "link/SharedState.h"
#include "ui/ClickPanel.h"
#include "ui/RadioGroup.h"
#include "ui/StatusRow.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

TFrm_editor *Frm_editor = nullptr;

TFrm_editor::TFrm_editor(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_editor");
    setWindowTitle("Veltra Command Editor");

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(4, 4, 4, 4);

    Panel3 = new ui::ClickPanel(" 1", body);
    Panel3->setObjectName("Panel3");
    QFont big = Panel3->captionLabel()->font();
    big.setPointSize(14);
    big.setBold(true);
    Panel3->captionLabel()->setFont(big);
    Panel3->setMinimumHeight(34);
    Panel3->captionLabel()->setGeometry(6, 2, 60, 30);
    v->addWidget(Panel3);

    Memo_rep = new QPlainTextEdit(body);
    Memo_rep->setObjectName("Memo_rep");
    Memo_rep->setReadOnly(true);
    Memo_rep->setFocusPolicy(Qt::NoFocus);
    Memo_rep->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_rep->setAccessibleName("Reports");
    Memo_rep->setPlainText("Reports:");
    Memo_rep->setMinimumHeight(160);
    v->addWidget(Memo_rep, 1);

    Edit_cmd = new QLineEdit("command ?", body);
    Edit_cmd->setObjectName("Edit_cmd");
    Edit_cmd->setAccessibleName("Command line");
    v->addWidget(Edit_cmd);

    auto *selectors = new QHBoxLayout;
    QStringList axes;
    for (int i = 1; i <= MaxAxis; ++i)
        axes << QString::number(i);
    RG_axis = new ui::RadioGroup("Active Controller", axes, 8, body);
    RG_axis->setObjectName("RG_axis");
    selectors->addWidget(RG_axis, 1);
    RG_mode = new ui::RadioGroup("Mode", {"Protected", "Straight"}, 1, body);
    RG_mode->setObjectName("RG_mode");
    RG_mode->setItemIndex(0);
    selectors->addWidget(RG_mode);
    v->addLayout(selectors);

    StatusBar1 = new ui::StatusRow({50, 50, 50, 150, 50, 50, 60}, body);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setPanelText(0, "EOF:");
    StatusBar1->setPanelBevel(0, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelText(2, "CMD:");
    StatusBar1->setPanelBevel(2, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelText(4, "State:");
    StatusBar1->setPanelBevel(4, ui::StatusRow::Bevel::None);
    StatusBar1->setPanelAlignment(6, Qt::AlignRight);
    v->addWidget(StatusBar1);

    setWidget(body);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    connect(Panel3, &ui::ClickPanel::clicked, this, &TFrm_editor::Panel3Click);
    connect(RG_axis, &ui::RadioGroup::changed, this, &TFrm_editor::RG_axisClick);
    connect(RG_mode, &ui::RadioGroup::changed, this, &TFrm_editor::RG_modeClick);
    connect(Timer1, &QTimer::timeout, this, &TFrm_editor::Timer1Timer);

    FormCreate();
}

void TFrm_editor::FormCreate()
{
    resize(640, 460);
    move(200, 20);
}

void TFrm_editor::addReport(const QString &line)
{
    Memo_rep->appendPlainText(line);
}

void TFrm_editor::Panel3Click()
{
    if (const uint8_t k = NextConnectedAxis())
        CheckAxis(k);
}

void TFrm_editor::RG_axisClick()
{
    // With no item selected this is SelectAxis(0): back to the previously active axis.
    SelectAxis(static_cast<uint8_t>(RG_axis->itemIndex() + 1));
    Edit_cmd->setFocus();
}

void TFrm_editor::RG_modeClick()
{
    if (RG_mode->itemIndex() == 1)
        Timer1->start();
    else
        Timer1->stop();
    Edit_cmd->setFocus();
}

void TFrm_editor::Timer1Timer()
{
    // Not built yet: the receive tick of "Straight" mode, which shows what the
    // controller sends. Until then the tick leaves the line alone.
}
