#include "beacon_view.h"

#include "value_format.h"

#include <QFontMetrics>
#include <algorithm>

namespace vesk {

BeaconShown beaconShown(const BeaconList& beacons, int position, const QLocale& locale) {
    BeaconShown shown;
    if (position < 1 || position > beacons.beaconCount())
        return shown;
    const BeaconRecord record = beacons.record(position);
    for (int i = 0; i < channelCount; ++i)
        shown.panel.values[i] = formatChannelValue(i, record.values[i], locale);
    shown.path = QString::fromLatin1(record.path);
    shown.stamp = QString::fromLatin1(record.stamp);
    return shown;
}

QString positionText(int position, int count) {
    if (count < 1)
        return QStringLiteral("#0 / 0");
    return QStringLiteral("#%1 / %2").arg(position).arg(count);
}

QString widestPositionText(int count, const QFontMetrics& metrics) {
    QChar widest = QLatin1Char('0');
    for (char digit = '0'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    const QString number(QString::number(std::max(count, 0)).size(), widest);
    return QLatin1Char('#') + number + QStringLiteral(" / ") + number;
}

QString noBeaconsMessage(int logs, std::uint64_t frames) {
    return QStringLiteral("no beacons in %1 %2 (%3 %4)")
        .arg(logs)
        .arg(logs == 1 ? QStringLiteral("log") : QStringLiteral("logs"))
        .arg(frames)
        .arg(frames == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
}

QString readMessage(const QString& lastRead, int logs, int beacons, std::uint64_t frames) {
    const auto counted = [](std::uint64_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return lastRead + QStringLiteral(" - ") +
           counted(static_cast<std::uint64_t>(logs), "log", "logs") + QStringLiteral(", ") +
           counted(static_cast<std::uint64_t>(beacons), "beacon", "beacons") +
           QStringLiteral(", ") + counted(frames, "frame", "frames");
}

} // namespace vesk
