/*
 * Lets the operator assign a device path or network URL to each COM port and keeps the choices in
 * the settings. LoadPortTable builds the names in use: LoadPortNames runs first, then the saved
 * choices are laid over it, except for ports set by the environment. In the dialog,
 * Btn_refreshClick fills the device list and the boxes' choices, and each edit updates the state
 * beside its box through showState. Settings and PortNames change only when OK is pressed.
 */
#include "shell/PortsDialog.h"

#include "link/SerialDevices.h"
#include "link/SerialDriver.h"
#include "link/Transport.h"
#include "shell/SerialPortList.h"
#include "ui/Settings.h"
#include "ui/ValueLabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <set>
#include <vector>

namespace {

QString key(int n)
{
    return QString("ports/COM%1").arg(n);
}

// COM ports count from 1 and ttyS devices from 0, so COM1 is /dev/ttyS0 and COM3 is /dev/ttyS2.
QString defaultDevice(int n)
{
    return QString("/dev/ttyS%1").arg(n - 1);
}

// Empty when the environment does not set the port.
QString environmentValue(int n)
{
    std::string value;
    return PortSetByEnvironment(n, &value) ? QString::fromStdString(value) : QString();
}

}  // namespace

// An empty result means that no choice is saved. Trimming makes an entry of blanks count as none.
QString AssignedPort(int n)
{
    return ui::settings::Text(key(n)).trimmed();
}

void LoadPortTable()
{
    LoadPortNames();
    for (int n = 1; n <= PortCount; ++n) {
        const QString assigned = AssignedPort(n);
        // An empty choice is skipped, so the name already in the table stays instead of being
        // replaced by an empty one.
        if (!PortSetByEnvironment(n) && !assigned.isEmpty())
            PortNames[n] = assigned.toStdString();
    }
}

// The order of the tests matters. The environment comes first because it overrides the entry. An
// empty name is then judged as the default, so for COM2 the device looked for is /dev/ttyS1.
// Network addresses are sorted out before PortPresent, as they are no device paths; "network port"
// does not say that the host answers.
QString TFrm_ports::StateText(int n, const QString &name)
{
    if (PortSetByEnvironment(n))
        return QString("set by VELTRA_COM%1 (%2), which wins over this choice").arg(n).arg(environmentValue(n));
    const QString entry = name.isEmpty() ? defaultDevice(n) : name;
    if (transport::ParseNetAddress(entry.toStdString()))
        return "network port";
    return PortPresent(entry.toStdString()) ? "present" : "missing (not plugged in?)";
}

TFrm_ports::TFrm_ports(QWidget *parent) : QDialog(parent)
{
    setObjectName("Frm_ports");
    setWindowTitle("Ports");
    auto *v = new QVBoxLayout(this);

    auto *foundLabel = new QLabel("Serial &devices found on this machine:", this);
    LV_devices = new QTreeWidget(this);
    LV_devices->setObjectName("LV_devices");
    LV_devices->setAccessibleName("Serial devices found");
    LV_devices->setRootIsDecorated(false);
    LV_devices->setHeaderLabels({"Name", "Device", "Maker", "Description"});
    // Columns sized once a listing, to their contents but the name at most NameColumnMax,
    // elided there with the whole name in its tooltip: a long name never pushes the
    // other columns out of view. The operator may widen any column.
    LV_devices->header()->setSectionResizeMode(QHeaderView::Interactive);
    LV_devices->setTextElideMode(Qt::ElideMiddle);
    LV_devices->setUniformRowHeights(true);
    LV_devices->setMinimumHeight(120);
    foundLabel->setBuddy(LV_devices);
    v->addWidget(foundLabel);
    v->addWidget(LV_devices, 1);

    auto *grid = new QGridLayout;
    auto *how = new QLabel("Each COM port stands for a device above, another device path or a network URL "
                           "(tcp://HOST:PORT, rfc2217://HOST:PORT, tls://HOST:PORT). Empty: the default.",
                           this);
    how->setWordWrap(true);
    grid->addWidget(how, 0, 0, 1, 3);
    for (int n = 1; n <= PortCount; ++n) {
        // The digit is the shortcut key: Alt+1 moves to the box of COM1, which is the label's
        // buddy.
        auto *label = new QLabel(QString("COM&%1:").arg(n), this);
        auto *box = new QComboBox(this);
        box->setObjectName(QString("CB_com%1").arg(n));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(QString("COM%1 device").arg(n));
        box->lineEdit()->setAccessibleName(QString("COM%1 device").arg(n));
        box->lineEdit()->setPlaceholderText(defaultDevice(n) + " (default)");
        box->setMinimumContentsLength(40);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        label->setBuddy(box);
        auto *state = new ui::ValueLabel(QString("COM%1 state").arg(n), this);
        state->setObjectName(QString("Lab_com%1").arg(n));
        grid->addWidget(label, n, 0);
        grid->addWidget(box, n, 1);
        grid->addWidget(state, n, 2);
        CB_com[n] = box;
        Lab_com[n] = state;
        // Connected only after CB_com[n] and Lab_com[n] are set, because showState uses both.
        connect(box, &QComboBox::editTextChanged, this, [this, n] { showState(n); });
    }
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    Btn_refresh = new QPushButton("&Refresh", this);
    Btn_refresh->setObjectName("Btn_refresh");
    Btn_ok = new QPushButton("OK", this);
    Btn_ok->setObjectName("Btn_ok");
    Btn_ok->setDefault(true);
    Btn_cancel = new QPushButton("Cancel", this);
    Btn_cancel->setObjectName("Btn_cancel");
    buttons->addWidget(Btn_refresh);
    buttons->addStretch(1);
    buttons->addWidget(Btn_ok);
    buttons->addWidget(Btn_cancel);
    v->addLayout(buttons);

    connect(Btn_refresh, &QPushButton::clicked, this, &TFrm_ports::Btn_refreshClick);
    connect(Btn_ok, &QPushButton::clicked, this, &TFrm_ports::Btn_okClick);
    connect(Btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Needs the boxes to exist, and fills their choices before the loop below puts in the texts. A
    // port set by the environment shows that value in a disabled box, since a choice made there
    // would have no effect.
    Btn_refreshClick();
    for (int n = 1; n <= PortCount; ++n) {
        const QString env = environmentValue(n);
        CB_com[n]->setEditText(PortSetByEnvironment(n) ? env : AssignedPort(n));
        CB_com[n]->setEnabled(!PortSetByEnvironment(n));
        showState(n);
    }
    resize(820, 480);
}

// Builds the list from two sources: first the devices of FindSerialDevices, then the ports of
// serial_ports::Available that the first source did not name. The same pass collects the choices
// for the boxes.
void TFrm_ports::Btn_refreshClick()
{
    LV_devices->clear();
    QStringList choices;
    QList<QTreeWidgetItem *> items;
    auto addItem = [&items](const QStringList &columns) {
        auto *item = new QTreeWidgetItem(columns);
        item->setToolTip(0, columns[0]);
        items << item;
    };
    // udev's view of every serial port, asked once: asking it per device costs a walk of
    // the system's devices each time (seconds for a couple of hundred adapters).
    std::set<QString> listed;
    const std::vector<serial_ports::Port> known = serial_ports::Available();
    // Holds pointers into known, which must therefore stay unchanged while the map is in use. If
    // two ports share a location, emplace keeps the first.
    std::map<QString, const serial_ports::Port *> byLocation;
    for (const serial_ports::Port &port : known)
        byLocation.emplace(port.location, &port);
    for (const SerialDevice &d : FindSerialDevices()) {
        const QString path = QString::fromStdString(d.path);
        const QString device = QString::fromStdString(d.device);
        QString maker = QString::fromStdString(d.maker);
        QString description = QString::fromStdString(d.description);
        // udev's own words, where it has them, are better than those read from the name.
        if (const auto it = byLocation.find(device); it != byLocation.end()) {
            if (!it->second->maker.isEmpty())
                maker = it->second->maker;
            if (!it->second->description.isEmpty())
                description = it->second->description;
        }
        // The name column shows the last part of the path, so /dev/serial/by-id/usb-A would appear
        // as usb-A. The box offers the whole path, while listed keeps the device, because that is
        // what the second loop compares with a port's location.
        addItem({path.section('/', -1), device, maker, description});
        choices << path;
        listed.insert(device);
    }
    // Serial ports that have no by-id name (built-in ports, some adapters).
    for (const serial_ports::Port &port : known) {
        if (listed.count(port.location))
            continue;
        addItem({port.name, port.location, port.maker, port.description});
        choices << port.location;
    }
    LV_devices->addTopLevelItems(items);
    for (int column = 0; column < LV_devices->columnCount(); ++column)
        LV_devices->resizeColumnToContents(column);
    const int nameMax = LV_devices->fontMetrics().horizontalAdvance(QLatin1Char('x')) * NameColumnChars;
    if (LV_devices->columnWidth(0) > nameMax)
        LV_devices->setColumnWidth(0, nameMax);
    for (int n = 1; n <= PortCount; ++n) {
        QComboBox *box = CB_com[n];
        if (!box)
            continue;
        // Refilling an editable box disturbs its text: clear() empties it and adding items to an
        // empty box selects the first. The operator's entry is therefore saved and put back, with
        // no item selected.
        const QString text = box->currentText();
        // Keeps showState from running on the passing texts. It is called once afterwards, as a
        // device may have come or gone even though the entry is the same.
        box->blockSignals(true);
        box->clear();
        box->addItems(choices);
        box->setCurrentIndex(-1);
        box->setEditText(text);
        box->blockSignals(false);
        showState(n);
    }
}

void TFrm_ports::showState(int n)
{
    // Trimmed as in Btn_okClick, so the state describes exactly the entry that OK would save.
    Lab_com[n]->setText(StateText(n, CB_com[n]->currentText().trimmed()));
}

void TFrm_ports::Btn_okClick()
{
    for (int n = 1; n <= PortCount; ++n) {
        // The box holds the environment's value here; saving it would replace the operator's own
        // stored choice.
        if (PortSetByEnvironment(n))
            continue;
        const QString name = CB_com[n]->currentText().trimmed();
        // The default typed out in full is treated like an empty box: /dev/ttyS0 for COM1 removes
        // the key instead of storing it.
        if (name.isEmpty() || name == defaultDevice(n))
            ui::settings::Remove(key(n));
        else
            ui::settings::Set(key(n), name);
    }
    ui::settings::Save();
    // Reads the choices back from the settings, so it has to follow the loop above. It runs before
    // accept(), so PortNames is up to date when the dialog closes.
    LoadPortTable();
    accept();
}
