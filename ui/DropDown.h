// A drop-down list with an edit field (an editable combo box) whose list is built when it
// first opens. QComboBox::setEditable builds the list's view, its scroll area and its
// delegate at once; for the start screen's two lists, which most operators never open,
// that was about 0.5 MB of memory and code paged in before the screen first showed.
// The edit field, the items, the keys that step through them and the completion are the
// same as with setEditable.
#pragma once

#include <QComboBox>

#include <functional>

class QAbstractItemView;

namespace ui {

class DropDown final : public QComboBox
{
public:
    explicit DropDown(QWidget *parent = nullptr);

    // Runs once, when the list is about to open the first time: to give the list its own
    // delegate, or watch it. Set it before the list can open.
    void setListPreparation(std::function<void(QAbstractItemView *)> prepare);

    void showPopup() override;

private:
    std::function<void(QAbstractItemView *)> m_prepare;
};

}  // namespace ui
