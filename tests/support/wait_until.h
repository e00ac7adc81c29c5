#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>

namespace vesk::testing {

/// Runs the event loop until `done` holds, at most `bound` (a bound, not a measurement).
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const QDeadlineTimer deadline(bound);
    QTimer tick; // wakes the loop to look again when nothing else does
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace vesk::testing
