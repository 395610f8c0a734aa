// A place in a layout for a widget whose contents change often, such as a label that
// shows a live value. The widget is kept at a fixed size, the size the layout gives the
// slot. A label in a layout asks for the window to be laid out again whenever its text
// changes (Qt cannot know that the new text fits), one level of layouts after another,
// each in its own pass of the event loop; at a fixed size the change only repaints it.
#pragma once

#include <QWidget>

namespace ui {

class FixedSlot final : public QWidget
{
public:
    // Takes `content` as its child. The slot asks its layout for the room the content
    // asks for now, at least its minimum size: make the content as wide as its widest
    // text needs (a minimum width, or that text set) before it is put in a slot.
    FixedSlot(QWidget *content, QWidget *parent);

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimum; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QSize m_hint;
    QSize m_minimum;
};

}  // namespace ui
