// The macro file manager: copies whole macro sets between controllers and files.
// A top-level window that stays on top of the program's other windows.
#pragma once

#include <QWidget>

namespace ui {
class RadioGroup;
}

class TFrm_file : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_file(QWidget *parent = nullptr);

    ui::RadioGroup *RG_address;  // controller selection, enabled only in network mode

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern TFrm_file *Frm_file;
