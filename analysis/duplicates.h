#pragma once

#include "beacon_store.h"
#include "reception_time.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace vesk {

/// Reception times further apart than this are two beacons, not one received twice.
inline constexpr UnixSeconds duplicateWindowSeconds = 60;

/// The same beacon received more than once: identical frame bytes (channel bytes, callsigns
/// and frame check) in different logs, with reception times at most duplicateWindowSeconds
/// from the first reception. Within one log equal frames are separate beacons (a spacecraft
/// repeats its values); beacons without a time are never duplicates.
struct Duplicates {
    /// Beacons that repeat an earlier reception (hidden when duplicates are merged).
    std::uint64_t extraReceptions = 0;
    /// Beacons received more than once (each counted once).
    std::uint64_t repeatedBeacons = 0;
    /// For a beacon received more than once: the positions of all its receptions, the shown
    /// one (the earliest) first. Keyed by that first position.
    std::unordered_map<int, std::vector<int>> receptions;
    /// The positions shown when merged, ascending; empty when nothing repeats (all shown).
    std::vector<int> shown;

    bool any() const { return extraReceptions > 0; }
    /// Receptions of the beacon at `position` as shown merged: 1 for a beacon received once.
    int receptionCount(int position) const;
};

/// Finds the duplicates among the beacons of `beacons`, with `times` as receptionTimes gives.
Duplicates findDuplicates(const BeaconList& beacons, std::span<const UnixSeconds> times);

} // namespace vesk
