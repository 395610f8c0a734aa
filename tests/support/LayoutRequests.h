// Counts the requests to lay a widget out again that reach the widgets it watches: a
// change that needs no new layout (a new value in a slot of fixed size) sends none.
#pragma once

#include <QEvent>
#include <QObject>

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
