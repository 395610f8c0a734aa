// The start screen's port list shows where each COM number goes, network URLs included,
// while the items and what START uses stay "COM: n".
#include "link/SerialDriver.h"
#include "shell/VeltraStart.h"
#include "support/WindowHarness.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

class NetPortListTest : public QObject
{
    Q_OBJECT

private slots:
    void itemsShowWhereEachPortGoes()
    {
        const PortTable saved = PortNames;
        WindowHarness windows;
        PortNames[1] = "/dev/ttyUSB0";
        PortNames[2] = "rfc2217://[::1]:3001";
        PortNames[6] = "tls://lab-box:3002";
        QComboBox *box = Frm_start->CB_port;
        box->showPopup();  // the list reads the port table when it opens
        QVERIFY(box->view()->isVisible());
        const char *want[] = {"/dev/ttyUSB0", "rfc2217://[::1]:3001", nullptr, nullptr, nullptr, "tls://lab-box:3002"};
        for (int i = 0; i < 6; ++i) {
            if (!want[i])
                continue;
            QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), QString(want[i]));
            QCOMPARE(box->itemData(i, Qt::AccessibleDescriptionRole).toString(), QString(want[i]));
        }
        // The items keep their captions, their count and their order.
        QCOMPARE(box->count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(box->itemText(i), QString("COM: %1").arg(i + 1));
        // The drawn item carries the target next to the caption.
        const QModelIndex second = box->model()->index(1, 0);
        QStyleOptionViewItem option;
        option.initFrom(box->view());
        const int plainWidth = box->fontMetrics().horizontalAdvance("COM: 2");
        QVERIFY(box->view()->itemDelegate()->sizeHint(option, second).width() >
                plainWidth + box->fontMetrics().horizontalAdvance("rfc2217://[::1]:3001") / 2);
        // The open list is wide enough for the longest of them.
        QVERIFY(box->view()->window()->width() >= box->view()->sizeHintForColumn(0));
        box->hidePopup();
        PortNames = saved;
    }
};

QTEST_MAIN(NetPortListTest)
#include "test_net_port_list.moc"
