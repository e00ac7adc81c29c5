#include "limit_counts.h"

namespace vesk {

ZoneTable zoneTable(const Limits& limits) {
    ZoneTable table;
    for (int c = 0; c < channelCount; ++c)
        for (int b = 0; b < 256; ++b)
            table[c][b] = judge(limits[c], channelValue(c, static_cast<std::uint8_t>(b)));
    return table;
}

LimitCounts countLimits(const BeaconList& beacons, const Limits& limits,
                        std::span<const int> positions) {
    LimitCounts counts{};
    const ZoneTable table = zoneTable(limits);
    const auto judgeBeacon = [&](int k) {
        const BeaconList::Beacon b = beacons.beacon(k);
        for (int c = 0; c < channelCount; ++c) {
            const LimitZone zone = table[c][b.channelByte(c)];
            if (zone == LimitZone::Normal)
                continue;
            ZoneCount& z = counts[c][static_cast<int>(zone)];
            if (z.count++ == 0)
                z.firstPosition = k;
            z.lastPosition = k;
        }
    };
    if (positions.empty())
        for (int k = 1; k <= beacons.beaconCount(); ++k)
            judgeBeacon(k);
    else
        for (const int k : positions)
            judgeBeacon(k);
    return counts;
}

} // namespace vesk
