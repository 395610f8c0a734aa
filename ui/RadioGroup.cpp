#include "ui/RadioGroup.h"

#include "ui/Caption.h"

#include <QGridLayout>
#include <QRadioButton>
#include <QSignalBlocker>

namespace ui {

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setAccessibleName(PlainCaption(caption));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    const int cols = columns < 1 ? 1 : columns;
    const int rows = (static_cast<int>(items.size()) + cols - 1) / cols;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        // Auto-exclusive, so that assistive technology announces radio buttons and the
        // arrow keys move and select within the group; the group box names the group.
        // showIndex() keeps "none selected" possible.
        b->setAutoExclusive(true);
        b->setAccessibleName(PlainCaption(items[i]));
        // Items run down the columns first, as in the classic toolkit.
        grid->addWidget(b, i % rows, i / rows);
        connect(b, &QRadioButton::toggled, this, [this, i](bool on) { buttonToggled(i, on); });
        m_buttons.push_back(b);
    }
    showIndex();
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
        QRadioButton *b = m_buttons[i];
        QSignalBlocker block(b);
        // An auto-exclusive button refuses to be unchecked while it is the checked one;
        // lifting the rule for a moment lets the group show no selection.
        b->setAutoExclusive(false);
        b->setChecked(i == m_index);
        b->setAutoExclusive(true);
    }
    // Tab reaches the group once, on its selected item (or the first); the arrow keys
    // move within it.
    const int tabStop = m_index >= 0 ? m_index : 0;
    for (int i = 0; i < count(); ++i)
        m_buttons[i]->setFocusPolicy(i == tabStop ? Qt::StrongFocus : Qt::ClickFocus);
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
