/*
 * Turns three kinds of input into one clicked() signal: a left-button release, a key press, and
 * the press action of assistive technology, which arrives through click(). A child label holds the
 * caption text, and the accessible name is derived from it, so the constructor and setCaption()
 * set both together. The first panel built also registers the factory that gives panels their
 * accessible interface.
 */
#include "ui/ClickPanel.h"

#include "ui/Caption.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace ui {
namespace {

class ClickPanelAccessible final : public QAccessibleWidget
{
public:
    explicit ClickPanelAccessible(ClickPanel *panel) : QAccessibleWidget(panel, QAccessible::Button) {}

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<ClickPanel *>(widget())->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

QAccessibleInterface *clickPanelInterface(const QString &className, QObject *object)
{
    // The name compared is the qualified one, "ui::ClickPanel". A null result for other classes
    // lets Qt go on to its other factories.
    if (className == QLatin1String(ClickPanel::staticMetaObject.className()))
        return new ClickPanelAccessible(static_cast<ClickPanel *>(object));
    return nullptr;
}

}  // namespace

ClickPanel::ClickPanel(const QString &caption, QWidget *parent) : QFrame(parent)
{
    // A static local is initialised once, so later panels don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(clickPanelInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFocusPolicy(Qt::TabFocus);
    m_caption = new QLabel(caption, this);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(PlainCaption(caption));
}

QString ClickPanel::caption() const
{
    return m_caption->text();
}

void ClickPanel::setCaption(const QString &caption)
{
    m_caption->setText(caption);
    setAccessibleName(PlainCaption(caption));
}

void ClickPanel::click()
{
    emit clicked();
}

void ClickPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The pressed widget still gets the release when the pointer has left it, so dragging off the
    // bar before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ClickPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key signals once; its repeats are still accepted below, so they don't travel on
        // to the parent.
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        break;
    default: QFrame::keyPressEvent(event);
    }
}

void ClickPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // The focus is on the bar itself, not on one of the controls it holds: mark its caption.
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // A label at (10, 4) sized 80 by 16 gets a focus frame at (8, 3) sized 84 by 18.
    focus.rect = m_caption->geometry().adjusted(-2, -1, 2, 1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

}  // namespace ui
