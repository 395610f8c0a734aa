#include "ui/RadioGroup.h"

#include <QGridLayout>
#include <QRadioButton>
#include <QSignalBlocker>

namespace ui {

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setAccessibleName(caption.trimmed());
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    const int cols = columns < 1 ? 1 : columns;
    const int rows = (static_cast<int>(items.size()) + cols - 1) / cols;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        // Exclusivity is kept here, not by Qt, so that "none selected" is possible.
        b->setAutoExclusive(false);
        b->setAccessibleName(caption.trimmed() + " " + items[i]);
        // Items run down the columns first, as in the classic toolkit.
        grid->addWidget(b, i % rows, i / rows);
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) { buttonToggled(i, on); });
        m_buttons.push_back(b);
    }
}

QString RadioGroup::itemText(int index) const
{
    return index >= 0 && index < count() ? m_buttons[index]->text() : QString();
}

QRadioButton *RadioGroup::button(int index) const
{
    return index >= 0 && index < count() ? m_buttons[index] : nullptr;
}

void RadioGroup::setItemIndex(int index)
{
    if (index < -1 || index >= count())
        index = -1;
    if (index == m_index)
        return;
    m_index = index;
    showIndex();
    emit changed();
}

void RadioGroup::showIndex()
{
    for (int i = 0; i < count(); ++i) {
        QSignalBlocker block(m_buttons[i]);
        m_buttons[i]->setChecked(i == m_index);
    }
}

void RadioGroup::buttonToggled(int index, bool checked)
{
    if (!checked) {
        // The operator cannot uncheck a radio item; put the mark back.
        if (index == m_index)
            showIndex();
        return;
    }
    if (index == m_index)
        return;
    m_index = index;
    showIndex();
    emit changed();
}

}  // namespace ui
