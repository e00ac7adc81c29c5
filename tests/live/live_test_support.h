#pragma once

#include "kiss_writer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vesk::testing {

/// Runs events until `done` holds or a few seconds pass (a bound, not a measurement).
template <class Done> bool waitUntil(Done done, int milliseconds = 10000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char name[] = "/tmp/vesk-live-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline Bytes kissFrames(std::initializer_list<Bytes> frames) {
    Bytes log;
    for (const Bytes& f : frames)
        appendKiss(log, f);
    return log;
}

} // namespace vesk::testing
