// A raised bar with a caption that reports mouse clicks (the command editor's axis
// caption bar). It can hold other controls, like any frame.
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

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_caption;
};

}  // namespace ui
