#pragma once

#include "channel_table.h"
#include "segmented_vector.h"
#include "stamp.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// Characters of one callsign in a beacon's path.
inline constexpr int callsignLength = 6;
/// Separator between destination and source callsign in a path.
inline constexpr std::string_view pathSeparator = " -> ";
inline constexpr int pathLength = 2 * callsignLength + static_cast<int>(pathSeparator.size());

/// One decoded beacon, as the view and the exports see it.
struct BeaconRecord {
    std::array<double, channelCount> values{};
    std::string path;  ///< destination callsign, " -> ", source callsign
    std::string stamp; ///< reception time, at most 19 characters
};

/// Where a beacon's reception time came from.
enum class TimeSource : std::uint8_t {
    None,        ///< no time frame seen before it
    TextFrame,   ///< a text time frame yyyy-mm-dd hh:mm:ss
    BinaryFrame, ///< a binary time frame (UNIX milliseconds)
    LiveClock,   ///< the station's clock when the beacon came in live
    // A recording's frames: its start, plus where the frame is in it. The start came from
    RecordingStart,    ///< the user (--start, the window's dialog)
    RecordingName,     ///< the recording's file name
    RecordingModified, ///< the file's modification time less the recording's duration
};
/// How many time sources there are: TimeSource values are 0 to timeSourceCount - 1.
inline constexpr int timeSourceCount = static_cast<int>(TimeSource::RecordingModified) + 1;

/// Binary time frames, the live clock and a recording's frames give milliseconds; a text stamp
/// has whole seconds, and its time is written without a fraction.
inline constexpr bool keepsMilliseconds(TimeSource source) {
    return source != TimeSource::None && source != TimeSource::TextFrame;
}

/// The positions of the beacons that one log brought in.
struct LogRange {
    std::string path; ///< UTF-8
    int first = 1;    ///< position of its first beacon
    int count = 0;    ///< beacons it brought in (0 for a log without beacons)
};

/// A beacon as the store holds it, 32 bytes: its reception time, the frame bytes the values
/// derive from, the path characters, and a check over the whole frame (beaconFrameCheck),
/// so that beacons that differ outside the stored bytes are told apart.
struct StoredBeacon {
    Stamp stamp;
    std::array<std::uint8_t, channelCount> channelBytes;
    std::array<char, 2 * callsignLength> callsigns;
    TimeSource timeSource;
    std::array<std::uint8_t, 2> frameCheck;
};
/// What the store may spend on a beacon.
inline constexpr std::size_t maxStoredBeaconBytes = 32;
static_assert(sizeof(StoredBeacon) <= maxStoredBeaconBytes);

/// The beacons decoded since the store was last cleared, at positions 1 to beaconCount().
/// append() is the one way in; truncate() takes back what a failed read appended.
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
            return m_stored->channelBytes[static_cast<std::size_t>(channel)];
        }
        double value(int channel) const { return channelValue(channel, channelByte(channel)); }
        std::string_view destination() const {
            return {m_stored->callsigns.data(), callsignLength};
        }
        std::string_view source() const {
            return {m_stored->callsigns.data() + callsignLength, callsignLength};
        }
        /// The path's characters without the separator: destination, then source.
        std::string_view callsigns() const {
            return {m_stored->callsigns.data(), 2 * callsignLength};
        }
        const Stamp& time() const { return m_stored->stamp; }
        StampText stamp() const { return m_stored->stamp.text(); }
        /// Writes the stamp's characters (none, or stampLength) at `out`; returns the end.
        char* writeStamp(char* out) const {
            if (m_stored->stamp.empty())
                return out;
            m_stored->stamp.writeText(out);
            return out + stampLength;
        }
        TimeSource timeSource() const { return m_stored->timeSource; }
        /// A 16-bit check over all bytes of the beacon's frame.
        std::uint16_t frameCheck() const {
            return static_cast<std::uint16_t>(m_stored->frameCheck[0] << 8 |
                                              m_stored->frameCheck[1]);
        }
        const StoredBeacon& stored() const { return *m_stored; }

    private:
        friend class BeaconList;
        explicit Beacon(const StoredBeacon* stored) : m_stored(stored) {}
        const StoredBeacon* m_stored;
    };

    int beaconCount() const { return static_cast<int>(m_beacons.size()); }

    /// beaconCount := 0, and no log recorded.
    void clear();

    /// Appends beacons after the last, as many as fit below maxBeacons; returns how many.
    std::size_t append(std::span<const StoredBeacon> beacons);
    std::size_t append(const StoredBeacon& beacon) { return append({&beacon, 1}); }
    /// The same, taking over the vector's memory where it can.
    std::size_t append(std::vector<StoredBeacon>&& beacons);
    /// Drops the beacons after position `count` (0 <= count <= beaconCount()), and the logs
    /// that brought in only those.
    void truncate(int count);

    /// The beacon at 1 <= position <= beaconCount().
    Beacon beacon(int position) const {
        assert(inRange(position));
        return Beacon(&m_beacons[static_cast<std::size_t>(position - 1)]);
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
    bool inRange(int position) const { return position >= 1 && position <= beaconCount(); }

    SegmentedVector<StoredBeacon> m_beacons;
    std::vector<LogRange> m_logs; // a few per open, not one per beacon
};

/// What the log reader carries from log to log: the store and the latest time frame's time.
struct DecodeState {
    BeaconList beacons;
    Stamp lastStamp;
    TimeSource lastStampSource = TimeSource::None; ///< where lastStamp came from
};

} // namespace vesk
