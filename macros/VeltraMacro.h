// The macro manager: the macros kept in the addressed controller.
#pragma once

#include "ui/MdiChild.h"

class TFrm_macro : public ui::MdiChild
{
    Q_OBJECT
public:
    explicit TFrm_macro(QWidget *parent = nullptr);
    void FormCreate();
};

extern TFrm_macro *Frm_macro;
