// A titled group of radio buttons laid out in columns, addressed by item index.
//
// The windows rely on one rule: a change of the selected item fires changed(),
// whether the operator clicked or code called setItemIndex(); selecting the item
// that is already selected fires nothing. changed() is emitted synchronously, after
// itemIndex() already reports the new item, so a handler may set the item again
// (the nested call then fires nothing because the item is already selected).
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QRadioButton;

namespace ui {

class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr);

    int itemIndex() const { return m_index; }  // -1 = none selected
    void setItemIndex(int index);
    int count() const { return static_cast<int>(m_buttons.size()); }
    QString itemText(int index) const;
    QRadioButton *button(int index) const;

signals:
    void changed();

private:
    void buttonToggled(int index, bool checked);
    void showIndex();

    std::vector<QRadioButton *> m_buttons;
    int m_index = -1;
};

}  // namespace ui
