#include "beacon_store.h"

#include <algorithm>

namespace vesk {

void BeaconList::clear() {
    m_beacons.clear();
    m_logs.clear();
}

std::size_t BeaconList::append(std::span<const StoredBeacon> beacons) {
    const std::size_t room = maxBeacons - m_beacons.size();
    if (beacons.size() > room)
        beacons = beacons.first(room);
    m_beacons.append(beacons);
    return beacons.size();
}

std::size_t BeaconList::append(std::vector<StoredBeacon>&& beacons) {
    const std::size_t room = maxBeacons - m_beacons.size();
    if (beacons.size() > room)
        beacons.resize(room);
    const std::size_t n = beacons.size();
    m_beacons.append(std::move(beacons));
    return n;
}

void BeaconList::truncate(int count) {
    assert(count >= 0 && count <= beaconCount());
    m_beacons.truncate(static_cast<std::size_t>(count));
    // A log that brought in beacons, all of them dropped, goes; one that brought in none stays
    // where it stood.
    while (!m_logs.empty() && (m_logs.back().first > count + 1 ||
                               (m_logs.back().first == count + 1 && m_logs.back().count > 0)))
        m_logs.pop_back();
    if (!m_logs.empty())
        m_logs.back().count = std::min(m_logs.back().count, count + 1 - m_logs.back().first);
}

void BeaconList::recordLog(std::string path, int first) {
    assert(first >= 1 && first <= beaconCount() + 1);
    assert(m_logs.empty() || first >= m_logs.back().first + m_logs.back().count);
    m_logs.push_back({std::move(path), first, beaconCount() + 1 - first});
}

int BeaconList::logIndex(int position) const {
    // The last log that starts at or before `position`, if it holds it.
    const auto after = std::upper_bound(m_logs.begin(), m_logs.end(), position,
                                        [](int p, const LogRange& log) { return p < log.first; });
    if (after == m_logs.begin())
        return -1;
    const LogRange& log = after[-1];
    return position < log.first + log.count ? static_cast<int>(after - m_logs.begin()) - 1 : -1;
}

BeaconRecord BeaconList::record(int position) const {
    BeaconRecord r;
    if (!inRange(position))
        return r;
    const Beacon b = beacon(position);
    for (int c = 0; c < channelCount; ++c)
        r.values[c] = b.value(c);
    r.path = path(position);
    r.stamp = b.stamp().str();
    return r;
}

double BeaconList::value(int position, int channel) const {
    assert(channel >= 0 && channel < channelCount);
    return inRange(position) ? beacon(position).value(channel) : 0.0;
}

StampText BeaconList::stamp(int position) const {
    return inRange(position) ? beacon(position).stamp() : StampText();
}

std::string BeaconList::path(int position) const {
    if (!inRange(position))
        return {};
    const Beacon b = beacon(position);
    std::string text;
    text.reserve(pathLength);
    text.append(b.destination());
    text.append(pathSeparator);
    text.append(b.source());
    return text;
}

} // namespace vesk
