#include "ui/ClickPanel.h"

#include <QLabel>
#include <QMouseEvent>

namespace ui {

ClickPanel::ClickPanel(const QString &caption, QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_caption = new QLabel(caption, this);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(caption.trimmed());
}

QString ClickPanel::caption() const
{
    return m_caption->text();
}

void ClickPanel::setCaption(const QString &caption)
{
    m_caption->setText(caption);
    setAccessibleName(caption.trimmed());
}

void ClickPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

}  // namespace ui
