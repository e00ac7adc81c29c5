#pragma once

#include "beacon_store.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vesk {

/// An unescaped KISS frame, command byte first: position k of the telemetry layout is
/// element k - 1.
using FrameBytes = std::span<const std::uint8_t>;

inline constexpr std::size_t beaconFrameLength = 48;
inline constexpr std::size_t beaconMarkerPosition = 36;
inline constexpr std::uint8_t beaconMarker = 0xEE;

/// True for a frame of exactly 48 bytes with the beacon marker at position 36.
inline bool isBeaconFrame(FrameBytes frame) {
    return frame.size() == beaconFrameLength && frame[beaconMarkerPosition - 1] == beaconMarker;
}

/// The path character of a shifted callsign byte: b / 2 rounded half to even.
inline constexpr char callsignChar(std::uint8_t b) {
    const int half = b >> 1;
    return static_cast<char>(half + (b & half & 1));
}

/// A 16-bit check over all 48 bytes of a beacon frame.
inline std::array<std::uint8_t, 2> beaconFrameCheck(FrameBytes frame) {
    assert(frame.size() == beaconFrameLength);
    std::uint64_t h = 0x9e3779b97f4a7c15u;
    for (std::size_t i = 0; i < beaconFrameLength; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, frame.data() + i, sizeof word);
        h = (h ^ word) * 0xbf58476d1ce4e5b9u;
        h ^= h >> 31;
    }
    return {static_cast<std::uint8_t>(h >> 56), static_cast<std::uint8_t>(h >> 48)};
}

/// Decodes a beacon frame (see isBeaconFrame) into a store slot: its channel bytes and path
/// characters, not its frame check (beaconFrameCheck); the reader dates it.
inline void decodeBeaconFields(FrameBytes frame, detail::PackedBeacon& beacon) {
    assert(frame.size() == beaconFrameLength);
    constexpr std::size_t destination = 2, source = 9; // positions of the two callsigns
    static_assert(ChannelTable[channelCount - 1].framePosition ==
                      ChannelTable[0].framePosition + channelCount - 1,
                  "the channel bytes follow each other");
    // Written straight into the slot: no staging copy on the hot path.
    std::memcpy(beacon.channelBytes.data(), frame.data() + ChannelTable[0].framePosition - 1,
                channelCount);
    if constexpr (std::endian::native == std::endian::little) {
        // callsignChar on eight bytes at once: b / 2, plus 1 where b & b / 2 is odd.
        const auto shifted = [&frame](std::size_t at) {
            std::uint64_t x;
            std::memcpy(&x, frame.data() + at, sizeof x);
            const std::uint64_t half = (x >> 1) & 0x7F7F7F7F7F7F7F7F;
            return half + (x & half & 0x0101010101010101); // at most 128: no carry
        };
        const std::uint64_t d = shifted(destination - 1), s = shifted(source - 1);
        std::memcpy(beacon.callsigns.data(), &d, callsignLength);
        std::memcpy(beacon.callsigns.data() + callsignLength, &s, callsignLength);
    } else {
        for (int i = 0; i < callsignLength; ++i) {
            beacon.callsigns[i] = callsignChar(frame[destination - 1 + i]);
            beacon.callsigns[callsignLength + i] = callsignChar(frame[source - 1 + i]);
        }
    }
}

} // namespace vesk
