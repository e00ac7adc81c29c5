#pragma once

// The log reader's way into the store; nothing outside decode/ includes this.

#include "beacon_store.h"

#include <span>

namespace vesk {

class BeaconListWriter {
public:
    using PackedBeacon = detail::PackedBeacon;
    using PackedStamp = detail::PackedStamp;

    explicit BeaconListWriter(BeaconList& list) : m_list(list) {}

    std::size_t size() const { return m_list.m_beacons.size(); }

    /// A time as the store keeps it (cut to 19 characters); one not of the usual form goes
    /// into the pool.
    PackedStamp packStamp(std::string_view stamp);

    /// Adds `count` beacons to be written with write(); size() + count <= maxBeacons.
    void extend(std::size_t count) {
        assert(count <= BeaconList::maxBeacons - size());
        m_list.m_beacons.extend(count);
    }
    /// Writes `beacons` at store index `first` on (position first + 1), the first `leading`
    /// of them dated `stamp` from `source`; the range must have been added by extend().
    /// Writes to distinct ranges may run side by side.
    void write(std::size_t first, std::span<const PackedBeacon> beacons, std::size_t leading,
               const PackedStamp& stamp, TimeSource source) {
        assert(first <= size() && beacons.size() <= size() - first);
        m_list.m_beacons.write(first, beacons);
        for (std::size_t i = 0; i < std::min(leading, beacons.size()); ++i) {
            m_list.m_beacons[first + i].stamp = stamp;
            m_list.m_beacons[first + i].timeSource = source;
        }
    }
    /// Drops the beacons after position `count` (0 <= count <= size()), and the logs that
    /// brought in only those.
    void truncate(std::size_t count);

private:
    BeaconList& m_list;
};

} // namespace vesk
