#include "beacon_store.h"

namespace vesk {

BeaconList::BeaconList() {
    clear();
}

void BeaconList::clear() {
    m_beacons.clear();
    m_otherStamps.clear();
}

BeaconRecord BeaconList::record(int position) const {
    BeaconRecord r;
    if (!inRange(position))
        return r;
    for (int c = 0; c < channelCount; ++c)
        r.values[c] = value(position, c);
    r.path = path(position);
    r.stamp = stamp(position).str();
    return r;
}

double BeaconList::value(int position, int channel) const {
    return inRange(position) ? channelValue(channel, channelByte(position, channel)) : 0.0;
}

std::uint8_t BeaconList::channelByte(int position, int channel) const {
    return inRange(position) ? packed(position).channelBytes[channel] : 0;
}

StampText BeaconList::unpackStamp(const std::array<std::uint8_t, 7>& packed) const {
    if (packed[0] == pooledStamp) {
        std::uint32_t index;
        std::memcpy(&index, packed.data() + 1, sizeof index);
        return index == 0 ? StampText() : StampText(m_otherStamps[index - 1]);
    }
    char text[stampLength + 1] = "0000-00-00 00:00:00";
    static constexpr std::uint8_t digitAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (int i = 0; i < 7; ++i) {
        text[digitAt[2 * i]] = static_cast<char>('0' + (packed[i] >> 4));
        text[digitAt[2 * i + 1]] = static_cast<char>('0' + (packed[i] & 15));
    }
    return StampText({text, stampLength});
}

StampText BeaconList::stamp(int position) const {
    return inRange(position) ? unpackStamp(packed(position).stamp) : StampText();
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
