// A raised bar with a caption that acts as a button (the command editor's axis caption
// bar): a mouse click, or Space or Enter while it has the keyboard focus, runs clicked().
// Tab reaches it; a mouse click leaves the focus where it was. To assistive technology
// it is a push button named by its caption, with a press action. It can hold other
// controls, like any frame.
#pragma once

#include <QFrame>

class QLabel;

namespace ui {

class ClickPanel : public QFrame
{
    Q_OBJECT
public:
    explicit ClickPanel(const QString &caption, QWidget *parent = nullptr);
    QString caption() const;
    void setCaption(const QString &caption);
    QLabel *captionLabel() const { return m_caption; }

    // As a click of the operator.
    void click();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_caption;
};

}  // namespace ui
