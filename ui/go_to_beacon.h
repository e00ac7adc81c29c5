#pragma once

#include "beacon_store.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace vesk {

/// Where "Go to Beacon" leads: a position, or why there is none.
struct GoToTarget {
    int position = 0; ///< 0 when `error` says why
    QString error;
};

/// Reads the operator's answer: a position 1 to beaconCount, or a UTC time yyyy-mm-dd hh:mm[:ss]
/// (also with "T" between date and time and "Z" after it), or hh:mm[:ss] alone on the day of the
/// beacon at `shown`, which leads to the beacon received nearest to it.
GoToTarget goToTarget(const BeaconList& beacons, const QString& answer, int shown = 0);

/// The question Go to Beacon asks, with what it takes: the numbers of the beacons, the span of
/// their times (`span`, seconds since 1970, when any has one) and the day a time alone is on.
QString goToQuestion(const BeaconList& beacons, int shown,
                     std::optional<std::pair<std::int64_t, std::int64_t>> span);

} // namespace vesk
