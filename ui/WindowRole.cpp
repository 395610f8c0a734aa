#include "ui/WindowRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ui {

namespace {

// A plain widget's interface whose role follows what the widget is now: a window while
// it is top-level, its contents while it sits inside another window (a child window
// placed in the frame's window area). Popups, tooltips and the like keep the contents role.
class WindowInterface final : public QAccessibleWidget
{
public:
    explicit WindowInterface(QWidget *w) : QAccessibleWidget(w, QAccessible::Client) {}

    QAccessible::Role role() const override
    {
        switch (widget()->windowType()) {
        case Qt::Window:
        case Qt::Tool: return QAccessible::Window;  // a tool window (the command set reference) too
        case Qt::Dialog: return QAccessible::Dialog;
        default: return QAccessible::Client;
        }
    }
};

QAccessibleInterface *windowFactory(const QString &className, QObject *object)
{
    // Asked for each class from the most derived up; a class of our own made straight from
    // QWidget is answered when the walk reaches "QWidget", after every Qt class between
    // (dialogs, main windows, frames) has had its own factory's turn.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    if (w->metaObject()->superClass() != &QWidget::staticMetaObject && w->metaObject() != &QWidget::staticMetaObject)
        return nullptr;
    return new WindowInterface(w);
}

}  // namespace

void InstallWindowRoles()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(windowFactory);
}

}  // namespace ui
