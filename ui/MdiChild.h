// A child window of the main frame. It is created once and lives until the program
// ends: closing it from its system menu only minimizes it.
#pragma once

#include <QMdiSubWindow>

namespace ui {

class MdiChild : public QMdiSubWindow
{
    Q_OBJECT
public:
    // A fixed frame with the system menu and the minimize box, no maximize box.
    explicit MdiChild(QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;
};

}  // namespace ui
