#pragma once

#include "reception_time.h"

#include <optional>
#include <span>
#include <vector>

namespace vesk {

/// A gap in reception time longer than this starts a new pass.
inline constexpr UnixSeconds defaultPassGapSeconds = 10 * 60;

/// One pass over the station: the beacons whose reception times lie within one run without
/// a gap longer than the pass gap, and the beacons without a time that follow them.
struct Pass {
    UnixSeconds start = noTime; ///< earliest reception time (noTime when no beacon has one)
    UnixSeconds end = noTime;   ///< latest reception time
    int beacons = 0;            ///< all beacons of the pass
    int timedBeacons = 0;       ///< of them, those with a time
    int firstPosition = 0;      ///< lowest store position of the pass
    int lastPosition = 0;       ///< highest store position of the pass
    /// Share of the beacons sent during the pass that came in, from the beacon interval:
    /// timed beacons / (duration / interval + 1), at most 1; nullopt without an interval.
    std::optional<double> share;
};

struct PassTable {
    std::vector<Pass> passes;
    /// The beacon interval: the median of the positive spacings within passes.
    std::optional<UnixSeconds> interval;
};

/// A pass's share: `timedBeacons` / (`duration` / `interval` + 1, rounded), at most 1.
double passShare(UnixSeconds duration, int timedBeacons, UnixSeconds interval);

/// Groups beacons into passes. `times` holds the reception time of positions 1 to n at
/// indices 0 to n - 1; `positions` the ascending positions to group (empty: all). Timed
/// beacons are grouped in time order; a beacon without a time joins the pass of the timed
/// beacon before it in store order (the first pass when none comes before it).
PassTable findPasses(std::span<const UnixSeconds> times, std::span<const int> positions = {},
                     UnixSeconds gapSeconds = defaultPassGapSeconds);

} // namespace vesk
