#include "link/AxisSelect.h"

#include "console/VeltraEditor.h"
#include "console/VeltraPosition.h"
#include "link/LinkErrorText.h"
#include "link/SerialDriver.h"
#include "shell/SharedState.h"
#include "shell/VeltraMain.h"
#include "shell/VeltraStart.h"
#include "ui/ClickPanel.h"
#include "ui/Dialogs.h"
#include "ui/RadioGroup.h"

#include <QPlainTextEdit>
#include <QTimer>

bool SelectAxis(uint8_t n)
{
    if (n == 0) {
        CheckAxis(LastActiveAxis);
        return false;
    }
    if (n > MaxAxis)
        return false;
    if (!AxisConnected[n]) {
        ui::MessageBox(ui::Icon::Warning, QString("device %1 not connected").arg(n), ui::Buttons::Ok);
        Frm_editor->RG_axis->setItemIndex(ActiveAxis - 1);
        return false;
    }
    LastActiveAxis = ActiveAxis;
    Frm_editor->addReport(QString("Active Veltra: #%1").arg(n));
    Frm_editor->Memo_rep->repaint();
    RS_sendChar(0x01);
    RS_sendChar(static_cast<uint8_t>(AxisAddress[n]));
    ActiveAxis = n;
    Frm_editor->Panel3->setCaption(QString(" %1").arg(n));
    // Selecting the item runs the selector's change handling, which selects the axis
    // once more; the nested call finds the item already selected and stops there.
    if (Frm_editor->RG_axis->itemIndex() != n - 1)
        Frm_editor->RG_axis->setItemIndex(n - 1);
    return true;
}

void CheckAxis(uint8_t n)
{
    if (!NetworkMode || n < 1 || n > MaxAxis)
        return;
    if (!AxisConnected[n]) {
        ui::MessageBox(ui::Icon::Warning, "This device is not connected", ui::Buttons::Ok);
        Frm_editor->RG_axis->setItemIndex(ActiveAxis - 1);
        return;
    }
    Frm_editor->RG_axis->setItemIndex(n - 1);
}

void ReportLinkError(uint8_t code)
{
    if (code == 0)
        return;
    const QString text = QString::fromStdString(LinkErrorText(code));
    if (ui::MessageBox(ui::Icon::Error, text + "\n Close COM port now?", ui::Buttons::YesNo) == ui::Answer::Yes) {
        Frm_position->Timer1->stop();
        Frm_editor->Timer1->stop();
        RS_close();
        Frm_main->hide();
        Frm_start->show();
        return;
    }
    if (ui::MessageBox(ui::Icon::Error, "Disconnect axis?", ui::Buttons::YesNo) == ui::Answer::Yes) {
        AxisConnected[ActiveAxis] = 0;
        SelectAxis(0);
    } else {
        SelectAxis(ActiveAxis);
    }
}
