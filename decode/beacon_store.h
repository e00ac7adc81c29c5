#pragma once

#include "channel_table.h"
#include "chunked_vector.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// A reception time as text, held by value (at most 19 characters).
class StampText {
public:
    StampText() = default;
    explicit StampText(std::string_view text) : m_length(static_cast<std::uint8_t>(text.size())) {
        std::memcpy(m_text.data(), text.data(), text.size());
    }
    const char* data() const { return m_text.data(); }
    std::size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    std::string_view view() const& { return {m_text.data(), m_length}; }
    std::string_view view() const&& = delete; // would dangle
    std::string str() const { return std::string(m_text.data(), m_length); }
    friend bool operator==(const StampText& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, stampLength> m_text{};
    std::uint8_t m_length = 0;
};

/// A beacon as the store holds it, 28 bytes: the frame bytes the values derive from, the
/// path characters and the reception time. A time of the usual form dddd-dd-dd dd:dd:dd is
/// kept as its 14 digits in packed BCD; any other time as an index into the store's pool.
struct PackedBeacon {
    std::array<std::uint8_t, channelCount> channelBytes;
    std::array<char, 2 * callsignLength> callsigns;
    std::array<std::uint8_t, 7> stamp;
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
                std::span<const char, 2 * callsignLength> callsigns, std::string_view stamp) {
        PackedBeacon* beacon = appendPacked(stamp);
        if (!beacon)
            return false;
        std::memcpy(beacon->channelBytes.data(), channelBytes.data(), channelCount);
        std::memcpy(beacon->callsigns.data(), callsigns.data(), 2 * callsignLength);
        return true;
    }

    using PackedStamp = std::array<std::uint8_t, 7>;

    /// Packs the 19 characters at `text` when they have the form dddd-dd-dd dd:dd:dd.
    static bool packCanonicalStamp(const char* text, PackedStamp& packed) {
        if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
            text[16] != ':')
            return false;
        static constexpr std::uint8_t digitAt[14] = {0, 1,  2,  3,  5,  6,  8,
                                                     9, 11, 12, 14, 15, 17, 18};
        std::uint8_t digits[14];
        bool ok = true;
        for (int i = 0; i < 14; ++i) {
            digits[i] = static_cast<std::uint8_t>(text[digitAt[i]] - '0');
            ok &= digits[i] <= 9;
        }
        if (!ok)
            return false;
        for (int i = 0; i < 7; ++i)
            packed[i] = static_cast<std::uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
        return true;
    }

    /// Appends a beacon dated `stamp` (cut to 19 characters) and returns it for the caller
    /// to fill in its channel bytes and callsigns; nullptr when the store is full.
    PackedBeacon* appendPacked(std::string_view stamp) {
        PackedBeacon* beacon = appendSlot();
        if (beacon)
            packStamp(stamp.substr(0, stampLength), beacon->stamp);
        return beacon;
    }
    static constexpr std::size_t maxBeacons = 0x7fffffff;

    /// A time as the store keeps it; a time not of the usual form goes into the pool.
    PackedStamp packStamp(std::string_view stamp) {
        PackedStamp packed;
        packStamp(stamp.substr(0, stampLength), packed);
        return packed;
    }
    /// Adds `count` beacons to be written with writePacked (count stays within maxBeacons).
    void extend(std::size_t count) { m_beacons.extend(count); }
    /// Writes beacons packed elsewhere at store index `first` on (position first + 1), the
    /// first `leading` of them dated `stamp`. Writes to distinct ranges may run side by side.
    void writePacked(std::size_t first, std::span<const PackedBeacon> beacons, std::size_t leading,
                     const PackedStamp& stamp) {
        m_beacons.write(first, beacons);
        for (std::size_t i = 0; i < std::min(leading, beacons.size()); ++i)
            m_beacons[first + i].stamp = stamp;
    }

    BeaconRecord record(int position) const;
    double value(int position, int channel) const;
    std::uint8_t channelByte(int position, int channel) const;
    StampText stamp(int position) const;
    std::string path(int position) const;
    /// The packed beacon at 1 <= position <= beaconCount(), for fast bulk readers.
    const PackedBeacon& packed(int position) const { return m_beacons[position - 1]; }
    StampText unpackStamp(const std::array<std::uint8_t, 7>& stamp) const;

private:
    static constexpr std::uint8_t pooledStamp = 0xFF;

    PackedBeacon* appendSlot() {
        if (m_beacons.size() >= maxBeacons) [[unlikely]]
            return nullptr;
        return &m_beacons.emplace_back();
    }

    void packStamp(std::string_view stamp, PackedStamp& packed) {
        if (stamp.size() == stampLength && packCanonicalStamp(stamp.data(), packed))
            return;
        packed.fill(0);
        packed[0] = pooledStamp;
        if (stamp.empty())
            return;
        if (m_otherStamps.empty() || m_otherStamps.back() != stamp)
            m_otherStamps.emplace_back(stamp);
        const auto index = static_cast<std::uint32_t>(m_otherStamps.size()); // 0 is empty
        std::memcpy(packed.data() + 1, &index, sizeof index);
    }

    bool inRange(int position) const { return position >= 1 && position <= beaconCount(); }

    ChunkedVector<PackedBeacon, 17> m_beacons;
    std::vector<std::string> m_otherStamps; // times not of the usual form, rare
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
