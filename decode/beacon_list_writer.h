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

    /// Appends a beacon for the caller to fill (its stamp too); size() < maxBeacons.
    PackedBeacon& append() {
        assert(size() < BeaconList::maxBeacons);
        return m_list.m_beacons.emplace_back();
    }

    /// Appends the first `count` beacons of `from` (count <= from's size), the first `leading`
    /// of them dated `stamp` (a time of this store) from `source`.
    void appendFrom(const BeaconList& from, std::size_t count, std::size_t leading,
                    const PackedStamp& stamp, TimeSource source) {
        assert(count <= from.m_beacons.size());
        const std::size_t at = size();
        extend(count);
        for (std::size_t done = 0; done < count;) {
            const auto run = from.m_beacons.run(done, count - done);
            write(at + done, run, done < leading ? leading - done : 0, stamp, source);
            done += run.size();
        }
    }

    /// Makes room for `count` beacons in all, so that the fill() of ranges already added may
    /// run beside extend() up to that count.
    void reserve(std::size_t count) {
        m_list.m_beacons.reserve(std::min(count, BeaconList::maxBeacons));
    }
    std::size_t reserved() const {
        return m_list.m_beacons.reservedBlocks() * decltype(m_list.m_beacons)::blockSize;
    }

    /// Copies the first `count` beacons of `from` to index `at` on, a range extend() added,
    /// the first `leading` of them dated `stamp` (a time of this store) from `source`. Fills of
    /// distinct ranges, and extend() within the reserved room, may run side by side.
    void fill(std::size_t at, const BeaconList& from, std::size_t count, std::size_t leading,
              const PackedStamp& stamp, TimeSource source) {
        for (std::size_t done = 0; done < count;) {
            const auto run = from.m_beacons.run(done, count - done);
            m_list.m_beacons.writeAdded(at + done, run);
            done += run.size();
        }
        for (std::size_t i = 0; i < std::min(leading, count); ++i) {
            auto& beacon = m_list.m_beacons.added(at + i);
            beacon.stamp = stamp;
            beacon.timeSource = source;
        }
    }

    /// Dates the first `count` beacons (count <= size()) with `stamp`, a time of this store,
    /// from `source`.
    void setStamps(std::size_t count, const PackedStamp& stamp, TimeSource source) {
        assert(count <= size());
        for (std::size_t i = 0; i < count; ++i) {
            m_list.m_beacons[i].stamp = stamp;
            m_list.m_beacons[i].timeSource = source;
        }
    }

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
