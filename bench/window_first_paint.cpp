// Opens the logs given in the window, offscreen (on the time axis with --time-axis), and reports
// the time until the first chart is painted, the longest the window went without taking its
// events meanwhile (from a timer that should tick every 5 ms), when the chart's pass marks come
// and the longest stall in the 3 s after the paint, and the memory the window holds per beacon
// at the paint (resident set after minus before).

#include "channel_chart.h"
#include "main_window.h"
#include "window_open.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the user's settings stay as they are
    QStringList logs = QApplication::arguments().mid(1);
    const bool timeAxis = !logs.isEmpty() && logs.front() == QLatin1String("--time-axis");
    if (timeAxis)
        logs.removeFirst();
    if (logs.isEmpty()) {
        std::fputs("usage: window_first_paint [--time-axis] LOG...\n", stderr);
        return 2;
    }
    vesk::WindowSeams seams;
    seams.chooseLogFiles = [&logs](QWidget*, const QString&) {
        return std::optional<QStringList>(logs);
    };
    vesk::Form1 window(std::move(seams));
    window.show();
    if (timeAxis)
        window.MenuViewTimeAxis->trigger();
    QCoreApplication::processEvents();
    const long before = residentKiB();
    QElapsedTimer clock, sinceTick;
    double longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    clock.start();
    sinceTick.start();
    ticker.start(5);
    vesk::bench::openAndWait(window, [&] { window.MenuFileOpen_Click(); });
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    // The stall that painting the first chart took counts too.
    longestStall = std::max(longestStall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
    const long after = residentKiB();
    // The chart's pass marks are found after the first paint: the window must go on
    // answering meanwhile.
    const double paintStall = longestStall;
    longestStall = 0;
    double marked = -1;
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (marked < 0 && !window.MSChart1->passStarts().empty())
            marked = clock.nsecsElapsed() / 1e9;
    }
    ticker.stop();
    const int beacons = window.runState().beacons.beaconCount();
    std::printf("beacons %d\nopen until painted %.3f s\nlongest without events %.1f ms\n"
                "pass marks drawn after %.3f s (%zu); longest without events in the 3 s after "
                "the paint %.1f ms\n"
                "resident %ld KiB -> %ld KiB: %.1f bytes per beacon\n",
                beacons, seconds, paintStall, marked, window.MSChart1->passStarts().size(),
                longestStall, before, after, beacons ? (after - before) * 1024.0 / beacons : 0.0);
    return 0;
}
