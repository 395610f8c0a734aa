/*
 * Builds one label for each given width and keeps them in m_panels in index order. Access goes
 * through a range check, so an index outside the row changes nothing when setting and gives null,
 * empty text or zero when reading.
 */
#include "ui/StatusRow.h"

#include "ui/ValueLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace ui {

StatusRow::StatusRow(const std::vector<int> &widths, QWidget *parent) : QFrame(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        auto *label = new ValueLabel(QString(), this);
        label->setObjectName(QString("Panel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setMargin(1);
        // The last width is only a minimum, and its stretch of 1 against 0 takes the spare room:
        // with widths 60, 80 and 100 in a wider row, the first two stay at 60 and 80.
        if (i + 1 < widths.size())
            label->setFixedWidth(widths[i]);
        else
            label->setMinimumWidth(widths[i]);
        row->addWidget(label, i + 1 < widths.size() ? 0 : 1);
        m_panels.push_back(label);
    }
    // A row may be disabled as a whole; its texts stay as readable as an enabled row's.
    QPalette pal = palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
    setPalette(pal);
    setFixedHeight(fontMetrics().height() + 8);
}

QLabel *StatusRow::panel(int index) const
{
    return index >= 0 && index < panelCount() ? m_panels[index] : nullptr;
}

QString StatusRow::panelText(int index) const
{
    const QLabel *p = panel(index);
    return p ? p->text() : QString();
}

void StatusRow::setPanelText(int index, const QString &text)
{
    if (QLabel *p = panel(index))
        p->setText(text);
}

void StatusRow::setPanelCaption(int index, const QString &caption)
{
    // Checks the range itself instead of using panel(), which returns a plain QLabel without
    // setCaption().
    if (index >= 0 && index < panelCount())
        m_panels[index]->setCaption(caption);
}

void StatusRow::setPanelBevel(int index, Bevel bevel)
{
    QLabel *p = panel(index);
    if (!p)
        return;
    switch (bevel) {
    case Bevel::Lowered: p->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case Bevel::Raised: p->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    case Bevel::None: p->setFrameStyle(QFrame::NoFrame); break;
    }
}

void StatusRow::setPanelAlignment(int index, Qt::Alignment alignment)
{
    // Vertical centring is added here, so callers pass only the horizontal part.
    if (QLabel *p = panel(index))
        p->setAlignment(alignment | Qt::AlignVCenter);
}

int StatusRow::panelWidth(int index) const
{
    const QLabel *p = panel(index);
    // setFixedWidth() sets the minimum too, so this is the requested width for each panel, even
    // when the last one has been stretched.
    return p ? p->minimumWidth() : 0;
}

}  // namespace ui
