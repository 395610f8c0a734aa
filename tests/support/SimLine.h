// The simulated controller line as COM1, for window tests (support/SimLineCore.h),
// with the selection helpers as Qt lists for QCOMPARE.
#pragma once

#include "support/SimLineCore.h"

#include <QList>

// The axes whose selection (0x01 and the address) went over the line, in order.
inline QList<int> SelectionsOf(const std::string &received)
{
    const std::vector<int> axes = SelectedAxes(received);
    return QList<int>(axes.begin(), axes.end());
}

// from, from - 1, ..., downTo: the order of a probe loop.
inline QList<int> Downwards(int from, int downTo)
{
    QList<int> l;
    for (int n = from; n >= downTo; --n)
        l << n;
    return l;
}
