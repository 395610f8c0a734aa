/*
 * Ignores the close event before minimizing, because an accepted one would let Qt hide the window,
 * or delete it under WA_DeleteOnClose.
 */
#include "ui/MdiChild.h"

#include <QCloseEvent>

namespace ui {

MdiChild::MdiChild(QWidget *parent) : QMdiSubWindow(parent)
{
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

void MdiChild::closeEvent(QCloseEvent *event)
{
    event->ignore();
    showMinimized();
}

}  // namespace ui
