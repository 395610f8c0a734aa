#include "macros/VeltraMacro.h"

#include <QLabel>
#include <QVBoxLayout>

TFrm_macro *Frm_macro = nullptr;

TFrm_macro::TFrm_macro(QWidget *parent) : ui::MdiChild(parent)
{
    setObjectName("Frm_macro");
    setWindowTitle("Veltra Macro Manager");
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->addWidget(new QLabel("Macro Zero (AutoStart) =", body));
    setWidget(body);
    FormCreate();
}

void TFrm_macro::FormCreate()
{
    resize(700, 420);
}
