// Runs the application's event loop around an action, for tests of the ways the
// program ends.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// True when the action (run from inside the loop) made the loop end; false when
// nothing ended it within the time allowed.
inline bool LoopEnds(const std::function<void()> &action, int timeoutMs = 10000)
{
    bool timedOut = false;
    QTimer::singleShot(0, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(timeoutMs);
    QApplication::exec();
    return !timedOut;
}
