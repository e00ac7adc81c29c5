// Opens the logs given in the window, offscreen, then runs Write CSV File and Write TLM File and
// reports each one's time, the longest the window went without taking its events meanwhile,
// and the status line's progress texts shown.

#include "main_window.h"
#include "window_open.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the user's settings stay as they are
    const QStringList logs = QApplication::arguments().mid(1);
    if (logs.isEmpty()) {
        std::fputs("usage: window_write LOG...\n", stderr);
        return 2;
    }
    vesk::WindowSeams seams;
    seams.chooseLogFiles = [&logs](QWidget*, const QString&) {
        return std::optional<QStringList>(logs);
    };
    vesk::Form1 window(std::move(seams));
    window.show();
    vesk::bench::openAndWait(window, [&] { window.MenuFileOpen_Click(); });
    QCoreApplication::processEvents();
    std::printf("beacons %d\n", window.runState().beacons.beaconCount());

    for (QAction* command : {window.WriteCSVFile, window.WriteTLMFile}) {
        QElapsedTimer clock, sinceEvents;
        qint64 longestGap = 0;
        int progressShown = 0;
        QString lastShown;
        QTimer tick; // runs whenever the window takes its events
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceEvents.restart());
            const QString shown = window.Text4->text();
            if (shown.startsWith(QLatin1String("writing")) && shown != lastShown) {
                ++progressShown;
                lastShown = shown;
            }
        });
        tick.start();
        clock.start();
        sinceEvents.start();
        command->trigger();
        const double seconds = clock.nsecsElapsed() / 1e9;
        tick.stop();
        std::printf("%s: %.3f s, longest without events %lld ms, %d progress texts shown; %s\n",
                    qPrintable(command->text()), seconds, static_cast<long long>(longestGap),
                    progressShown, qPrintable(window.Text4->text()));
    }
    return 0;
}
