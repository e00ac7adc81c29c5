#pragma once

#include "beacon_store.h"
#include "channel_limits.h"

#include <array>
#include <cstdint>
#include <span>

namespace vesk {

/// How many beacons stood in one limit zone, and the first and last of them.
struct ZoneCount {
    std::uint64_t count = 0;
    int firstPosition = 0;
    int lastPosition = 0;
};

/// Per channel, per zone (indexed by LimitZone).
using LimitCounts = std::array<std::array<ZoneCount, limitZoneCount>, channelCount>;

/// The zone of every possible frame byte of every channel: a value derives from one byte.
using ZoneTable = std::array<std::array<LimitZone, 256>, channelCount>;
ZoneTable zoneTable(const Limits& limits);

/// Judges the beacons at `positions` (ascending; empty: all) against `limits`.
LimitCounts countLimits(const BeaconList& beacons, const Limits& limits,
                        std::span<const int> positions = {});

} // namespace vesk
