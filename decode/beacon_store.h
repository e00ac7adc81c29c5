#pragma once

#include "channel_table.h"
#include "chunked_vector.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

/// Characters of one callsign in a beacon's path.
inline constexpr int callsignLength = 6;
/// Characters kept of a reception time.
inline constexpr int stampLength = 19;
/// Separator between destination and source callsign in a path.
inline constexpr std::string_view pathSeparator = " -> ";
inline constexpr int pathLength = 2 * callsignLength + static_cast<int>(pathSeparator.size());

/// One decoded beacon, as the view and the exports see it.
struct BeaconRecord {
    std::array<double, channelCount> values{};
    std::string path;  ///< destination callsign, " -> ", source callsign
    std::string stamp; ///< reception time, at most 19 characters
};

/// A beacon as the store holds it: the frame bytes the values derive from, the path
/// characters and an index into the store's pool of reception times.
struct PackedBeacon {
    std::array<std::uint8_t, channelCount> channelBytes;
    std::array<char, 2 * callsignLength> callsigns;
    std::uint32_t stampIndex;
};

/// The beacons decoded since the store was last cleared, at positions 1 to beaconCount().
/// Reads outside that range give an empty record (zero values, empty texts).
class BeaconList {
public:
    BeaconList();

    int beaconCount() const { return static_cast<int>(m_beacons.size()); }

    /// beaconCount := 0.
    void clear();
    /// Drops the beacons after position `count`.
    void truncate(int count) {
        m_beacons.truncate(count < 0 ? 0 : static_cast<std::size_t>(count));
    }

    /// Appends a beacon; `stamp` is cut to its first 19 characters. Returns false only when
    /// the store is full (2^31 - 1 beacons).
    bool append(std::span<const std::uint8_t, channelCount> channelBytes,
                std::span<const char, 2 * callsignLength> callsigns, std::string_view stamp);

    BeaconRecord record(int position) const;
    double value(int position, int channel) const;
    std::uint8_t channelByte(int position, int channel) const;
    std::string_view stamp(int position) const;
    std::string path(int position) const;
    /// The packed beacon at 1 <= position <= beaconCount(), for fast bulk readers.
    const PackedBeacon& packed(int position) const { return m_beacons[position - 1]; }
    std::string_view stampAt(std::uint32_t stampIndex) const;

private:
    struct StampSlot {
        std::uint8_t length;
        std::array<char, stampLength> text;
    };
    bool inRange(int position) const { return position >= 1 && position <= beaconCount(); }

    ChunkedVector<PackedBeacon> m_beacons;
    ChunkedVector<StampSlot, 12> m_stamps; // slot 0 is the empty stamp
};

/// The values that live for a whole run: the store and the four run values.
struct RunState {
    BeaconList beacons;
    std::string currentFile; ///< UTF-8 path of the log being read or read last
    std::string imageFolder; ///< prefix of a snapshot's file name
    std::string lastStamp;   ///< text of the latest timestamp frame, carried from log to log
    int selectedChannel = 0;
};

} // namespace vesk
