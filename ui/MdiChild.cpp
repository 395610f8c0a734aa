#include "ui/MdiChild.h"

#include <QCloseEvent>

namespace ui {

void MdiChild::closeEvent(QCloseEvent *event)
{
    event->ignore();
    showMinimized();
}

}  // namespace ui
