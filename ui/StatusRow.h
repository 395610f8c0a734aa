// A status bar of fixed-width panels addressed by index. Each panel is a real label
// (a ValueLabel), so its text reaches the accessibility layer, every change of it is
// announced, and tests read it as the operator sees it. A panel whose text does not say
// what it is ("6000" rather than "V= 6000") is given a caption that a screen reader
// reads with it.
#pragma once

#include <QFrame>
#include <vector>

class QLabel;

namespace ui {

class ValueLabel;

class StatusRow : public QFrame
{
    Q_OBJECT
public:
    enum class Bevel { Lowered, Raised, None };

    // widths: one entry per panel, in pixels; the last panel also takes the spare room.
    StatusRow(const std::vector<int> &widths, QWidget *parent = nullptr);

    int panelCount() const { return static_cast<int>(m_panels.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    void setPanelCaption(int index, const QString &caption);
    void setPanelBevel(int index, Bevel bevel);
    void setPanelAlignment(int index, Qt::Alignment alignment);
    int panelWidth(int index) const;
    QLabel *panel(int index) const;

private:
    std::vector<ValueLabel *> m_panels;
};

}  // namespace ui
