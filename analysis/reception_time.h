#pragma once

#include "beacon_store.h"
#include "stamp.h"

#include <string_view>
#include <vector>

namespace vesk {

/// The reception time of the beacon at `position`; noTime outside the store or where its
/// stamp names no real time.
UnixSeconds receptionTime(const BeaconList& beacons, int position);
/// The reception times of positions 1 to beaconCount(), at indices 0 to beaconCount() - 1.
std::vector<UnixSeconds> receptionTimes(const BeaconList& beacons);
/// The same for the beacons after those `times` holds, up to position `last`: a large store's
/// times can be worked out a part at a time.
void appendReceptionTimes(const BeaconList& beacons, std::vector<UnixSeconds>& times, int last);

/// The name the table and the exports give a time source: text, binary, live, none, and for
/// a recording audio-start, audio-name, audio-mtime.
std::string_view timeSourceName(TimeSource source);

} // namespace vesk
