#include "beacon_store.h"

#include "beacon_list_writer.h"

#include <algorithm>

namespace vesk {

void BeaconList::clear() {
    m_beacons.clear();
    m_otherStamps.clear();
    m_logs.clear();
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

void BeaconListWriter::truncate(std::size_t count) {
    assert(count <= size());
    m_list.m_beacons.truncate(count);
    auto& logs = m_list.m_logs;
    const int kept = static_cast<int>(count);
    while (!logs.empty() && logs.back().first > kept + 1)
        logs.pop_back();
    if (!logs.empty())
        logs.back().count = std::min(logs.back().count, kept + 1 - logs.back().first);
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

StampText BeaconList::unpackStamp(const detail::PackedStamp& packed) const {
    if (packed[0] == pooledStamp) {
        std::uint32_t index;
        std::memcpy(&index, packed.data() + 1, sizeof index);
        assert(index <= m_otherStamps.size());
        return index == 0 ? StampText() : StampText(m_otherStamps[index - 1]);
    }
    char text[stampLength];
    detail::unpackUsualStamp(packed, text);
    return StampText({text, stampLength});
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

BeaconListWriter::PackedStamp BeaconListWriter::packStamp(std::string_view stamp) {
    stamp = stamp.substr(0, stampLength);
    PackedStamp packed;
    if (stamp.size() == stampLength && detail::packCanonicalStamp(stamp.data(), packed))
        return packed;
    packed.fill(0);
    packed[0] = BeaconList::pooledStamp;
    if (stamp.empty())
        return packed;
    auto& pool = m_list.m_otherStamps;
    if (pool.empty() || pool.back() != stamp)
        pool.emplace_back(stamp);
    const auto index = static_cast<std::uint32_t>(pool.size()); // 0 is empty
    std::memcpy(packed.data() + 1, &index, sizeof index);
    return packed;
}

} // namespace vesk
