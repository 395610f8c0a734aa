/*
 * Reads the content's size requests once, when the slot is built; from then on sizes only pass
 * downward, from the layout through the slot to the content.
 */
#include "ui/FixedSlot.h"

#include <QResizeEvent>

namespace ui {

FixedSlot::FixedSlot(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content), m_hint(content->sizeHint().expandedTo(content->minimumSize())),
      m_minimum(content->minimumSizeHint().expandedTo(content->minimumSize()))
{
    setSizePolicy(content->sizePolicy());
    content->setParent(this);
    content->move(0, 0);
    content->setFixedSize(m_hint);
}

void FixedSlot::resizeEvent(QResizeEvent *event)
{
    m_content->setFixedSize(event->size());
    QWidget::resizeEvent(event);
}

}  // namespace ui
