// A status bar of fixed-width panels addressed by index. Each panel is a real label,
// so its text reaches the accessibility layer and tests read it as the operator sees it.
#pragma once

#include <QFrame>
#include <vector>

class QLabel;

namespace ui {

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
    void setPanelBevel(int index, Bevel bevel);
    void setPanelAlignment(int index, Qt::Alignment alignment);
    int panelWidth(int index) const;
    QLabel *panel(int index) const;

private:
    std::vector<QLabel *> m_panels;
};

}  // namespace ui
