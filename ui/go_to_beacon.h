#pragma once

#include "beacon_store.h"

#include <QString>
#include <optional>

namespace vesk {

/// Where "Go to Beacon" leads: a position, or why there is none.
struct GoToTarget {
    int position = 0; ///< 0 when `error` says why
    QString error;
};

/// Reads the operator's answer: a position 1 to beaconCount, or a UTC time yyyy-mm-dd hh:mm[:ss]
/// (also with "T" between date and time and "Z" after it), which leads to the beacon received
/// nearest to it.
GoToTarget goToTarget(const BeaconList& beacons, const QString& answer);

} // namespace vesk
