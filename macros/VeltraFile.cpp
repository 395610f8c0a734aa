#include "macros/VeltraFile.h"

#include "link/SharedState.h"
#include "ui/RadioGroup.h"

#include <QCloseEvent>
#include <QVBoxLayout>

TFrm_file *Frm_file = nullptr;

TFrm_file::TFrm_file(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName("Frm_file");
    setWindowTitle("Veltra File Manager");
    auto *v = new QVBoxLayout(this);
    QStringList axes;
    for (int i = 1; i <= MaxAxis; ++i)
        axes << QString::number(i);
    RG_address = new ui::RadioGroup(" Veltra Selection", axes, 4, this);
    RG_address->setObjectName("RG_address");
    RG_address->setItemIndex(0);
    RG_address->setEnabled(false);
    v->addWidget(RG_address);
    resize(520, 420);
}

void TFrm_file::closeEvent(QCloseEvent *event)
{
    // The window lives for the whole run; closing only hides it.
    event->ignore();
    hide();
}
