// The command editor: the operator's terminal to the active controller.
#pragma once

#include "ui/MdiChild.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace ui {
class ClickPanel;
class RadioGroup;
class StatusRow;
}  // namespace ui

class TFrm_editor : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_editor(QWidget *parent = nullptr);

    ui::ClickPanel *Panel3;      // axis caption bar: a blank and the active axis
    QPlainTextEdit *Memo_rep;    // report pane; lines only added at the end or all cleared
    QLineEdit *Edit_cmd;         // command line
    ui::RadioGroup *RG_axis;     // item k-1 stands for axis k
    ui::RadioGroup *RG_mode;     // "Protected" / "Straight"
    ui::StatusRow *StatusBar1;
    QTimer *Timer1;              // receive timer of "Straight" mode

    // Adds one line at the end of the report pane.
    void addReport(const QString &line);

    // Steps to the next connected axis (network mode only); the macro manager's
    // "Next" runs it too.
    void Panel3Click();
    void RG_axisClick();
    void RG_modeClick();
    void Timer1Timer();
    void FormCreate();
};

extern TFrm_editor *Frm_editor;
