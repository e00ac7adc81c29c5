#include "write_progress.h"

#include "status_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vesk {

QString writeProgressText(const QString& path, int done, int total) {
    const qint64 percent = total > 0 ? static_cast<qint64>(done) * 100 / total : 100;
    return QStringLiteral("writing %1: %2 %").arg(path).arg(percent);
}

ExportProgress writeProgress(StatusLine& status, const QString& path,
                             std::chrono::milliseconds showAfter) {
    QElapsedTimer started;
    started.start();
    return [&status, path, showAfter, started](int done, int total) {
        if (started.elapsed() >= showAfter.count())
            status.showTransient(writeProgressText(path, done, total));
        // All events, user input too: the window's commands refuse what must wait.
        QCoreApplication::processEvents();
    };
}

} // namespace vesk
