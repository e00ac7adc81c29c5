#pragma once

#include "channel_table.h"
#include "chunked_vector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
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
    /// `text` has at most stampLength characters.
    explicit StampText(std::string_view text) : m_length(static_cast<std::uint8_t>(text.size())) {
        assert(text.size() <= stampLength);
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

/// Where a beacon's reception time came from.
enum class TimeSource : std::uint8_t {
    None,        ///< no time frame seen before it
    TextFrame,   ///< a text time frame yyyy-mm-dd hh:mm:ss
    BinaryFrame, ///< a binary time frame (UNIX milliseconds)
    LiveClock,   ///< the station's clock when the beacon came in live
};

/// The positions of the beacons that one log brought in.
struct LogRange {
    std::string path; ///< UTF-8
    int first = 1;    ///< position of its first beacon
    int count = 0;    ///< beacons it brought in (0 for a log without beacons)
};

/// What the store may spend on a beacon: the window holds at most 32 bytes a beacon.
inline constexpr std::size_t maxPackedBeaconBytes = 32;

namespace detail {

/// A reception time as the store keeps it: the 14 digits of dddd-dd-dd dd:dd:dd in packed
/// BCD, or (first byte 0xFF) an index into the store's pool of other times.
using PackedStamp = std::array<std::uint8_t, 7>;

/// A beacon as the store holds it, 31 bytes: the frame bytes the values derive from, the
/// path characters, the reception time and its source, and a check over the whole frame
/// (beaconFrameCheck), so beacons that differ outside the stored bytes are told apart.
struct PackedBeacon {
    std::array<std::uint8_t, channelCount> channelBytes;
    std::array<char, 2 * callsignLength> callsigns;
    PackedStamp stamp;
    TimeSource timeSource;
    std::array<std::uint8_t, 2> frameCheck;
};
static_assert(sizeof(PackedBeacon) <= maxPackedBeaconBytes);

/// Packs the 19 characters at `text` when they have the form dddd-dd-dd dd:dd:dd.
/// `text` must have 19 readable characters.
inline bool packCanonicalStamp(const char* text, PackedStamp& packed) {
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    static constexpr std::uint8_t digitAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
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

/// Packs the 19 characters at `text`, which have the form dddd-dd-dd dd:dd:dd (checked
/// before: nothing is checked here).
inline void packUsualStamp(const char* text, PackedStamp& packed) {
    static constexpr std::uint8_t digitAt[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (int i = 0; i < 7; ++i)
        packed[i] = static_cast<std::uint8_t>((text[digitAt[2 * i]] - '0') << 4 |
                                              (text[digitAt[2 * i + 1]] - '0'));
}

/// Writes the 19 characters of a time packed by packCanonicalStamp at `out`.
inline void unpackUsualStamp(const PackedStamp& packed, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // The 14 digits at once: high and low nibbles side by side, then the separators.
        std::uint64_t v = 0;
        std::memcpy(&v, packed.data(), packed.size());
        constexpr std::uint64_t nibbles = 0x0F0F0F0F0F0F0F0F;
        const std::uint64_t high = (v >> 4) & nibbles, low = v & nibbles;
        char digits[16];
        for (int i = 0; i < 8; ++i) { // becomes shuffles; 7 bytes of each are digits
            digits[2 * i] = static_cast<char>('0' + (high >> (8 * i) & 0xFF));
            digits[2 * i + 1] = static_cast<char>('0' + (low >> (8 * i) & 0xFF));
        }
        std::memcpy(out, digits, 4);
        out[4] = '-';
        std::memcpy(out + 5, digits + 4, 2);
        out[7] = '-';
        std::memcpy(out + 8, digits + 6, 2);
        out[10] = ' ';
        std::memcpy(out + 11, digits + 8, 2);
        out[13] = ':';
        std::memcpy(out + 14, digits + 10, 2);
        out[16] = ':';
        std::memcpy(out + 17, digits + 12, 2);
    } else {
        static constexpr std::uint8_t digitAt[14] = {0, 1,  2,  3,  5,  6,  8,
                                                     9, 11, 12, 14, 15, 17, 18};
        for (int i = 0; i < 7; ++i) {
            out[digitAt[2 * i]] = static_cast<char>('0' + (packed[i] >> 4));
            out[digitAt[2 * i + 1]] = static_cast<char>('0' + (packed[i] & 15));
        }
        out[4] = out[7] = '-';
        out[10] = ' ';
        out[13] = out[16] = ':';
    }
}

} // namespace detail

class BeaconListWriter;

/// The beacons decoded since the store was last cleared, at positions 1 to beaconCount().
/// Only the log reader adds beacons.
class BeaconList {
public:
    static constexpr std::size_t maxBeacons = 0x7fffffff;

    /// One stored beacon, for readers that walk many of them; valid while the store is
    /// unchanged.
    class Beacon {
    public:
        /// The frame byte of `channel` (0 to channelCount - 1).
        std::uint8_t channelByte(int channel) const {
            assert(channel >= 0 && channel < channelCount);
            return m_packed->channelBytes[static_cast<std::size_t>(channel)];
        }
        double value(int channel) const { return channelValue(channel, channelByte(channel)); }
        std::string_view destination() const {
            return {m_packed->callsigns.data(), callsignLength};
        }
        std::string_view source() const {
            return {m_packed->callsigns.data() + callsignLength, callsignLength};
        }
        StampText stamp() const { return m_list->unpackStamp(m_packed->stamp); }
        /// True when both beacons are dated by the same time frame's text.
        bool sameStamp(const Beacon& other) const {
            return m_packed->stamp == other.m_packed->stamp &&
                   (m_list == other.m_list || m_packed->stamp[0] != pooledStamp);
        }
        TimeSource timeSource() const { return m_packed->timeSource; }
        /// A 16-bit check over all bytes of the beacon's frame.
        std::uint16_t frameCheck() const {
            return static_cast<std::uint16_t>(m_packed->frameCheck[0] << 8 |
                                              m_packed->frameCheck[1]);
        }
        /// The stamp has the usual form dddd-dd-dd dd:dd:dd (digits and separators only).
        bool hasUsualStamp() const { return m_packed->stamp[0] != pooledStamp; }
        /// Writes the stamp's characters at `out`, which has room for stampLength; returns
        /// the end. Cheaper than stamp() for a time of the usual form.
        char* writeStamp(char* out) const {
            if (!hasUsualStamp()) {
                const StampText text = stamp();
                return std::copy_n(text.data(), text.size(), out);
            }
            detail::unpackUsualStamp(m_packed->stamp, out);
            return out + stampLength;
        }
        /// The path's characters without the separator: destination, then source.
        std::string_view callsigns() const {
            return {m_packed->callsigns.data(), 2 * callsignLength};
        }

    private:
        friend class BeaconList;
        Beacon(const BeaconList* list, const detail::PackedBeacon* packed)
            : m_list(list), m_packed(packed) {}
        const BeaconList* m_list;
        const detail::PackedBeacon* m_packed;
    };

    int beaconCount() const { return static_cast<int>(m_beacons.size()); }

    /// beaconCount := 0.
    void clear();

    /// The beacon at 1 <= position <= beaconCount().
    Beacon beacon(int position) const {
        assert(inRange(position));
        return {this, &m_beacons[static_cast<std::size_t>(position - 1)]};
    }

    // Reads outside 1 to beaconCount() give the empty record (zero values, empty texts).
    BeaconRecord record(int position) const;
    /// The value of `channel` (0 to channelCount - 1) at `position`.
    double value(int position, int channel) const;
    StampText stamp(int position) const;
    std::string path(int position) const;

    /// Records that the beacons from position `first` to beaconCount() came from the log at
    /// `path` (the reader does this for every log file it reads). Logs are recorded in
    /// reading order; `first` lies after the beacons of the log recorded before.
    void recordLog(std::string path, int first);
    /// The logs recorded since the store was last cleared, in reading order.
    const std::vector<LogRange>& logs() const { return m_logs; }
    /// Index into logs() of the log that brought in the beacon at `position`; -1 for none.
    int logIndex(int position) const;

private:
    friend class BeaconListWriter;
    static constexpr std::uint8_t pooledStamp = 0xFF;

    bool inRange(int position) const { return position >= 1 && position <= beaconCount(); }
    StampText unpackStamp(const detail::PackedStamp& stamp) const;

    ChunkedVector<detail::PackedBeacon, 17> m_beacons;
    std::vector<std::string> m_otherStamps; // times not of the usual form, rare
    std::vector<LogRange> m_logs;           // a few per open, not one per beacon
};

/// What the log reader carries from log to log: the store and the text of the latest
/// timestamp frame.
struct DecodeState {
    BeaconList beacons;
    std::string lastStamp;
    TimeSource lastStampSource = TimeSource::None; ///< where lastStamp came from
};

} // namespace vesk
