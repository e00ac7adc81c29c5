#include "go_to_beacon.h"

#include "chart_data.h"
#include "stamp.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// The date of the beacon at `shown`, yyyy-mm-dd, when it has a reception time.
QString dateOf(const BeaconList& beacons, int shown) {
    if (shown < 1 || shown > beacons.beaconCount())
        return {};
    if (beacons.beacon(shown).time().secondsOrNone() == noTime)
        return {};
    return QString::fromLatin1(beacons.stamp(shown).data(), 10);
}

// The answer as a stamp of the usual form, when it is a time; a time alone is on `day`.
std::optional<std::int64_t> answerSeconds(const QString& answer, const QString& day) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:(\d{4}-\d{2}-\d{2})[ T])?(\d{2}:\d{2})(:\d{2})?Z?$)"));
    const QRegularExpressionMatch match = form.match(answer);
    if (!match.hasMatch())
        return std::nullopt;
    const QString date = match.captured(1).isEmpty() ? day : match.captured(1);
    if (date.isEmpty())
        return std::nullopt;
    const QString stamp = date + ' ' + match.captured(2) +
                          (match.captured(3).isEmpty() ? QStringLiteral(":00") : match.captured(3));
    return stampSeconds(stamp.toStdString());
}

QString utcText(std::int64_t seconds) {
    return QString::fromStdString(formatUtc(seconds * 1000).value_or(std::string()));
}

} // namespace

QString goToQuestion(const BeaconList& beacons, int shown,
                     std::optional<std::pair<std::int64_t, std::int64_t>> span) {
    const int count = beacons.beaconCount();
    QString text = count == 0 ? QStringLiteral("Beacon number (there are none yet)")
                              : QStringLiteral("Beacon number, 1 to %1").arg(count);
    if (!span)
        return text + QStringLiteral(":");
    text +=
        QStringLiteral(",\nor UTC time, %1 to %2").arg(utcText(span->first), utcText(span->second));
    const QString day = dateOf(beacons, shown);
    if (!day.isEmpty())
        text += QStringLiteral(",\nor a time alone (hh:mm:ss) on %1, the day shown").arg(day);
    return text + QStringLiteral(":");
}

GoToTarget goToTarget(const BeaconList& beacons, const QString& answer, int shown) {
    const QString text = answer.trimmed();
    const int count = beacons.beaconCount();
    if (count == 0)
        return {0, QStringLiteral("no beacons to go to")};
    bool number = false;
    const qlonglong position =
        text.startsWith('#') ? text.mid(1).toLongLong(&number) : text.toLongLong(&number);
    if (number) {
        if (position < 1 || position > count)
            return {0, QStringLiteral("no beacon #%1: there are beacons 1 to %2")
                           .arg(text.startsWith('#') ? text.mid(1) : text)
                           .arg(count)};
        return {static_cast<int>(position), {}};
    }
    const std::optional<std::int64_t> wanted = answerSeconds(text, dateOf(beacons, shown));
    if (!wanted)
        return {0, QStringLiteral("\"%1\" is neither a beacon number nor a UTC time "
                                  "yyyy-mm-dd hh:mm:ss (or hh:mm:ss on the day shown)")
                       .arg(text)};
    int best = 0;
    double distance = std::numeric_limits<double>::infinity();
    StampClock clock;
    for (int p = 1; p <= count; ++p) {
        const UnixSeconds seconds = clock.secondsOrNone(beacons.beacon(p).time());
        if (seconds == noTime)
            continue;
        const double d = std::abs(static_cast<double>(seconds - *wanted));
        if (d < distance) {
            distance = d;
            best = p;
        }
    }
    if (best == 0)
        return {0, QStringLiteral("no beacon has a reception time")};
    return {best, {}};
}

} // namespace vesk
