#include "go_to_beacon.h"

#include "chart_data.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// The answer as a stamp of the usual form, when it is a time.
std::optional<std::int64_t> answerSeconds(const QString& answer) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})(:\d{2})?Z?$)"));
    const QRegularExpressionMatch match = form.match(answer);
    if (!match.hasMatch())
        return std::nullopt;
    const QString stamp = match.captured(1) + ' ' + match.captured(2) +
                          (match.captured(3).isEmpty() ? QStringLiteral(":00") : match.captured(3));
    return stampSeconds(stamp.toStdString());
}

} // namespace

GoToTarget goToTarget(const BeaconList& beacons, const QString& answer) {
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
    const std::optional<std::int64_t> wanted = answerSeconds(text);
    if (!wanted)
        return {0, QStringLiteral("\"%1\" is neither a beacon number nor a UTC time "
                                  "yyyy-mm-dd hh:mm:ss")
                       .arg(text)};
    int best = 0;
    double distance = std::numeric_limits<double>::infinity();
    StampText previous;
    std::optional<std::int64_t> seconds;
    for (int p = 1; p <= count; ++p) {
        const StampText stamp = beacons.stamp(p);
        if (p == 1 || stamp.view() != previous.view()) {
            previous = stamp;
            seconds = stampSeconds(stamp.view());
        }
        if (!seconds)
            continue;
        const double d = std::abs(static_cast<double>(*seconds - *wanted));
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
