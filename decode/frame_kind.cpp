#include "frame_kind.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace vesk {

namespace {

std::optional<Stamp> binaryTime(FrameBytes frame) {
    if (frame.size() != 9 || frame[0] != binaryTimeCommand)
        return std::nullopt;
    std::uint64_t millis = 0;
    for (std::size_t i = 1; i < 9; ++i)
        millis = millis << 8 | frame[i];
    return Stamp::fromUnixMillis(static_cast<std::int64_t>(millis));
}

} // namespace

FrameClass classifyFrame(FrameBytes head, std::uint64_t length) {
    assert(head.size() == length || head.size() >= beaconFrameLength);
    if (length < 1 + stampLength) {
        if (const auto stamp = binaryTime(head))
            return {FrameKind::BinaryTime, *stamp};
        return {FrameKind::Other, {}};
    }
    const bool marker =
        length >= beaconMarkerPosition && head[beaconMarkerPosition - 1] == beaconMarker;
    if (length == beaconFrameLength && marker)
        return {FrameKind::Beacon, {}};
    if (const auto stamp = Stamp::parse(reinterpret_cast<const char*>(head.data()) + 1))
        return {FrameKind::TextTime, *stamp};
    return {marker ? FrameKind::NearMiss : FrameKind::Other, {}};
}

std::array<std::uint8_t, 2> beaconFrameCheck(FrameBytes frame) {
    assert(frame.size() == beaconFrameLength);
    // Six words, each with a multiplier of its own, summed and mixed once: the products do
    // not wait for one another.
    static constexpr std::uint64_t multipliers[] = {0x9e3779b97f4a7c15u, 0xbf58476d1ce4e5b9u,
                                                    0x94d049bb133111ebu, 0xd6e8feb86659fd93u,
                                                    0xa0761d6478bd642fu, 0xe7037ed1a0b428dbu};
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < beaconFrameLength / 8; ++i) {
        std::uint64_t word = 0; // read little-endian, so the check is the same on every machine
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&word, frame.data() + 8 * i, sizeof word);
        else
            for (std::size_t k = 0; k < 8; ++k)
                word |= std::uint64_t{frame[8 * i + k]} << (8 * k);
        h += (word ^ (word >> 29)) * multipliers[i];
    }
    h ^= h >> 32;
    h *= 0xbf58476d1ce4e5b9u;
    return {static_cast<std::uint8_t>(h >> 56), static_cast<std::uint8_t>(h >> 48)};
}

StoredBeacon decodeBeacon(FrameBytes frame, Stamp stamp, TimeSource source) {
    assert(frame.size() == beaconFrameLength);
    constexpr std::size_t destination = 2, sourceCall = 9; // positions of the two callsigns
    static_assert(ChannelTable[channelCount - 1].framePosition ==
                      ChannelTable[0].framePosition + channelCount - 1,
                  "the channel bytes follow each other");
    StoredBeacon beacon;
    beacon.stamp = stamp;
    beacon.timeSource = source;
    std::memcpy(beacon.channelBytes.data(), frame.data() + ChannelTable[0].framePosition - 1,
                channelCount);
    for (int i = 0; i < callsignLength; ++i) {
        beacon.callsigns[i] = callsignChar(frame[destination - 1 + i]);
        beacon.callsigns[callsignLength + i] = callsignChar(frame[sourceCall - 1 + i]);
    }
    beacon.frameCheck = beaconFrameCheck(frame);
    return beacon;
}

} // namespace vesk
