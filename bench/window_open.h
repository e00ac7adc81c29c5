#pragma once

// Runs an open in the window and waits, in the event loop as the window does, until the
// store it read is shown.

#include "main_window.h"

#include <QEventLoop>
#include <QTimer>

namespace vesk::bench {

/// Calls `start` (an open command) and returns once the window has taken the store it read
/// (at most a few minutes).
template <class Start> void openAndWait(Form1& window, Start start) {
    QEventLoop loop;
    QObject::connect(&window.storeModel(), &StoreModel::reset, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit); // a bound
    start();
    loop.exec();
}

} // namespace vesk::bench
