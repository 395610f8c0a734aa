#include "ui/DropDown.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <utility>

namespace ui {

DropDown::DropDown(QWidget *parent) : QComboBox(parent)
{
    // Giving the box its edit field makes it editable just as setEditable(true) does
    // (the field, its completer, the focus policy), without building the list now.
    setLineEdit(new QLineEdit(this));
}

void DropDown::setListPreparation(std::function<void(QAbstractItemView *)> prepare)
{
    m_prepare = std::move(prepare);
}

void DropDown::showPopup()
{
    // Every way of opening the list (a click, Alt+Down or F4, a screen reader's action)
    // comes here.
    if (m_prepare)
        std::exchange(m_prepare, nullptr)(view());
    QComboBox::showPopup();
}

}  // namespace ui
