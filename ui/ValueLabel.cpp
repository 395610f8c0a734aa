/*
 * Composes a value label's accessible name on demand: constructing the first label registers a
 * factory with Qt, and the interface it hands out asks the label for its name at each query.
 */
#include "ui/ValueLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {
namespace {

class ValueLabelAccessible final : public QAccessibleWidget
{
public:
    explicit ValueLabelAccessible(ValueLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const ValueLabel *>(widget())->spokenText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *valueLabelInterface(const QString &className, QObject *object)
{
    // Qt tries class names from the most derived up, so a subclass can match here too, and the
    // cast below holds.
    if (className == QLatin1String(ValueLabel::staticMetaObject.className()))
        return new ValueLabelAccessible(static_cast<ValueLabel *>(object));
    return nullptr;
}

}  // namespace

ValueLabel::ValueLabel(const QString &caption, QWidget *parent) : QLabel(parent), m_caption(caption)
{
    static const bool installed = [] {
        QAccessible::installFactory(valueLabelInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // A value that looks like markup stays literal, so what is spoken matches what is shown.
    setTextFormat(Qt::PlainText);
}

void ValueLabel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    // Stored before the event goes out, because a listener may ask for the name at once.
    m_caption = caption;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString ValueLabel::spokenText() const
{
    const QString value = text().simplified();
    if (value.isEmpty())
        return m_caption;
    if (m_caption.isEmpty())
        return value;
    return m_caption + ": " + value;
}

}  // namespace ui
