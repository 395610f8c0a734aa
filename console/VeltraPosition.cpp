#include "console/VeltraPosition.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

TFrm_position *Frm_position = nullptr;

TFrm_position::TFrm_position(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_position");
    setWindowTitle("Stage Position");
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->addWidget(new QLabel("Position [c]", body));
    v->addWidget(new QLabel("Profile Lag [c]", body));
    setWidget(body);
    resize(260, 200);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TFrm_position::Timer1Timer);
    Timer1->start();
}

void TFrm_position::Timer1Timer()
{
    // Not built yet: the TP/TF poll. Until then the tick leaves the line alone.
}
