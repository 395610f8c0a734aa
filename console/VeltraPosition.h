// The position monitor: position and following error of the active controller.
#pragma once

#include "ui/MdiChild.h"

class QTimer;

class TFrm_position : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_position(QWidget *parent = nullptr);

    QTimer *Timer1;  // the 250 ms poll; polls only while the window is not minimized

    void Timer1Timer();
};

extern TFrm_position *Frm_position;
