#include "beacon_store.h"

#include <algorithm>
#include <climits>

namespace vesk {

BeaconList::BeaconList() {
    clear();
}

void BeaconList::clear() {
    m_beacons.clear();
    m_stamps.clear();
    m_stamps.push_back(StampSlot{0, {}});
}

bool BeaconList::append(std::span<const std::uint8_t, channelCount> channelBytes,
                        std::span<const char, 2 * callsignLength> callsigns,
                        std::string_view stamp) {
    if (m_beacons.size() >= static_cast<std::size_t>(INT_MAX))
        return false;
    stamp = stamp.substr(0, stampLength);
    // Beacons between two timestamp frames share one pooled time.
    std::uint32_t index = 0;
    if (!stamp.empty()) {
        index = static_cast<std::uint32_t>(m_stamps.size() - 1);
        const StampSlot& last = m_stamps.back();
        if (std::string_view(last.text.data(), last.length) != stamp) {
            StampSlot slot{static_cast<std::uint8_t>(stamp.size()), {}};
            std::copy(stamp.begin(), stamp.end(), slot.text.begin());
            m_stamps.push_back(slot);
            index = static_cast<std::uint32_t>(m_stamps.size() - 1);
        }
    }
    PackedBeacon beacon;
    std::copy(channelBytes.begin(), channelBytes.end(), beacon.channelBytes.begin());
    std::copy(callsigns.begin(), callsigns.end(), beacon.callsigns.begin());
    beacon.stampIndex = index;
    m_beacons.push_back(beacon);
    return true;
}

BeaconRecord BeaconList::record(int position) const {
    BeaconRecord r;
    if (!inRange(position))
        return r;
    for (int c = 0; c < channelCount; ++c)
        r.values[c] = value(position, c);
    r.path = path(position);
    r.stamp = stamp(position);
    return r;
}

double BeaconList::value(int position, int channel) const {
    return inRange(position) ? channelValue(channel, channelByte(position, channel)) : 0.0;
}

std::uint8_t BeaconList::channelByte(int position, int channel) const {
    return inRange(position) ? packed(position).channelBytes[channel] : 0;
}

std::string_view BeaconList::stampAt(std::uint32_t stampIndex) const {
    const StampSlot& slot = m_stamps[stampIndex];
    return {slot.text.data(), slot.length};
}

std::string_view BeaconList::stamp(int position) const {
    return inRange(position) ? stampAt(packed(position).stampIndex) : std::string_view{};
}

std::string BeaconList::path(int position) const {
    if (!inRange(position))
        return {};
    const auto& calls = packed(position).callsigns;
    std::string text;
    text.reserve(pathLength);
    text.append(calls.data(), callsignLength);
    text.append(pathSeparator);
    text.append(calls.data() + callsignLength, callsignLength);
    return text;
}

} // namespace vesk
