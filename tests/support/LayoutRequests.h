// Counts the requests to lay a widget out again that reach the widgets it watches: a
// change that needs no new layout (a new value in a slot of fixed size) sends none.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

class LayoutRequests : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// Lets the layouts of freshly shown windows settle before a test watches for new ones.
// A first layout runs as a chain of posted requests, one level of nesting per pass of
// the event loop, so a fixed wait can end in the middle of it on a busy machine: this
// waits until a pass delivers no request anywhere.
inline void SettleLayouts()
{
    LayoutRequests delivered;
    QCoreApplication::instance()->installEventFilter(&delivered);
    for (int pass = 0; pass < 500; ++pass) {
        delivered.count = 0;
        QTest::qWait(10);
        if (delivered.count == 0)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&delivered);
}
