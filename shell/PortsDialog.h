// The Ports dialog, from the start screen: the serial devices found on this machine and
// which device or network URL each of COM1..COM6 stands for. The assignment is
// remembered; a $VELTRA_COM<n> that is set wins over it, and the dialog says so.
#pragma once

#include "link/SharedState.h"

#include <QDialog>

#include <array>

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace ui {
class ValueLabel;
}

// The port table as the program uses it: entry n is $VELTRA_COM<n> when set, else the
// device or URL assigned to COMn in the Ports dialog, else /dev/ttyS<n-1>.
void LoadPortTable();
// The remembered assignment of COMn, or an empty text.
QString AssignedPort(int n);

class TFrm_ports : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_ports(QWidget *parent = nullptr);

    QTreeWidget *LV_devices;                                // the devices found: name, device, maker, description
    std::array<QComboBox *, PortCount + 1> CB_com{};        // [1..6]: what COMn stands for
    std::array<ui::ValueLabel *, PortCount + 1> Lab_com{};  // [1..6]: present, missing, set by the environment
    QPushButton *Btn_refresh, *Btn_ok, *Btn_cancel;

    // Looks for the devices again and fills the list and the choices.
    void Btn_refreshClick();
    // Remembers the assignments and makes them the port table.
    void Btn_okClick();

    // What the state label of COMn says for `name` (the entry as it would be).
    static QString StateText(int n, const QString &name);
    // The widest the Name column is made, in characters; a longer name is elided.
    static constexpr int NameColumnChars = 48;

private:
    void showState(int n);
};
