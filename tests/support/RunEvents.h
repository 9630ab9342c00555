// Runs the event loop until a condition holds: for answers that come from
// another thread or process in their own time, never for the program's timers
// (the hand-advanced clock drives those).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testing_support {

// False when the guard ran out first; the guard only stops a broken test, and
// nothing is asserted on how long the wait took.
template <typename Done>
bool runEventsUntil(Done done, int guardMs = 20000)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace testing_support
