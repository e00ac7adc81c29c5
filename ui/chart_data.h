#pragma once

// What the chart draws, computed from the store on each paint: nothing here copies a beacon.

#include "beacon_store.h"

#include <array>
#include <bitset>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk {

/// Seconds since 1970-01-01 00:00:00 UTC of a stamp of the form yyyy-mm-dd hh:mm:ss; nullopt for
/// any other text and for impossible dates.
std::optional<std::int64_t> stampSeconds(std::string_view stamp);

/// Beacons per summary block.
inline constexpr int summaryBlockSize = 64;
/// A pause in reception longer than this (seconds) is drawn as a gap on the time axis.
inline constexpr double gapSeconds = 600;
/// The chart zooms in no further than about this many beacons across.
inline constexpr int fewestBeaconsAcross = 10;

/// The smallest and largest channel byte, and the sum of the values, of each block of
/// summaryBlockSize beacons, so a pixel column over thousands of beacons reads a few blocks.
/// Every conversion of the channel table rises with its byte, so the byte order is the value
/// order.
class StoreSummary {
public:
    /// Summarises the store afresh.
    void rebuild(const BeaconList& beacons);
    /// Takes in the beacons appended since the last rebuild or extend; a store that shrank is
    /// summarised afresh.
    void extend(const BeaconList& beacons);

    int count() const { return m_count; }
    std::uint8_t lowest(int channel) const { return m_low[channel]; }
    std::uint8_t highest(int channel) const { return m_high[channel]; }
    /// The bytes seen of a mode channel (the others are not tracked).
    const std::bitset<256>& seen(int channel) const { return m_seen[channel]; }

    /// Earliest and latest reception time (seconds since 1970, see stampSeconds); nullopt when
    /// no beacon has one.
    std::optional<std::pair<std::int64_t, std::int64_t>> timeSpan() const;

    /// Lowest and highest byte of `channel` in block b (positions b * summaryBlockSize + 1 on).
    std::pair<std::uint8_t, std::uint8_t> blockSpan(int b, int channel) const {
        return {m_blockLow[static_cast<std::size_t>(b)][channel],
                m_blockHigh[static_cast<std::size_t>(b)][channel]};
    }

    /// The sum of the values of `channel` in block b.
    double blockSum(int b, int channel) const {
        return m_blockSum[static_cast<std::size_t>(b)][channel];
    }

    struct Stats {
        std::uint8_t low = 255, high = 0;
        double sum = 0; ///< of the values
    };
    /// The span of `channel` over positions first..last, and the sum of its values there.
    Stats stats(const BeaconList& beacons, int channel, int first, int last) const;

private:
    using Bytes = std::array<std::uint8_t, channelCount>;
    static constexpr Bytes filled(std::uint8_t b) {
        Bytes bytes{};
        bytes.fill(b);
        return bytes;
    }
    std::vector<Bytes> m_blockLow, m_blockHigh;
    std::vector<std::array<double, channelCount>> m_blockSum;
    Bytes m_low = filled(255), m_high = filled(0);
    std::array<std::bitset<256>, channelCount> m_seen{};
    std::int64_t m_earliest = INT64_MAX, m_latest = INT64_MIN;
    int m_count = 0;

    struct Part {
        Bytes low, high;
        std::bitset<256> seenFirst, seenLast;
        std::int64_t earliest = INT64_MAX, latest = INT64_MIN;
    };
    // Sums up blocks firstBlock to endBlock - 1; beacons after `known` are new.
    Part summarise(const BeaconList& beacons, int firstBlock, int endBlock, int known);
};

/// The seconds from the earliest to the latest reception time of the summarised beacons (0
/// without two such times).
double stampSpanSeconds(const StoreSummary& summary);

/// The beacons' reception times for the time axis, kept per block of summaryBlockSize beacons
/// (their earliest and latest time, and how many have one), built only while the time axis is
/// shown; a single beacon's time is read from the store when needed.
class TimeIndex {
public:
    void rebuild(const BeaconList& beacons);
    void extend(const BeaconList& beacons);

    int count() const { return m_count; }
    /// Seconds since 1970 of a beacon's reception time; nullopt when it has none.
    static std::optional<double> timeOf(const BeaconList& beacons, int position);
    /// Beacons without a time.
    int withoutTime() const { return m_withoutTime; }
    /// Times never go back from one beacon to the next.
    bool ordered() const { return m_ordered; }
    bool anyTime() const { return m_withoutTime < m_count; }
    double earliest() const { return m_earliest; }
    double latest() const { return m_latest; }
    /// The usual distance between two beacons that follow each other, in seconds (at least 0.1).
    double typicalSpacing() const { return m_spacing; }
    /// The beacon with a time nearest to `seconds`; 0 when no beacon has a time.
    int nearest(const BeaconList& beacons, double seconds) const;
    /// Positions first..last that hold every beacon timed within [from, to]; all when the
    /// times are not ordered. first > last when none can.
    std::pair<int, int> candidates(double from, double to) const;

    struct Block {
        double low = 0, high = 0; ///< of its timed beacons; without any, the time before it
        int timed = 0;
    };
    int blockCount() const { return static_cast<int>(m_blocks.size()); }
    /// Block b holds positions b * summaryBlockSize + 1 on.
    const Block& block(int b) const { return m_blocks[static_cast<std::size_t>(b)]; }

private:
    // What one part of the beacons brought: its first and last time, and its steps.
    struct Run {
        double first = std::numeric_limits<double>::quiet_NaN(), last = first;
        int withoutTime = 0;
        bool ordered = true;
        std::array<std::int64_t, static_cast<std::size_t>(gapSeconds) + 1> steps{}; // by length
        std::int64_t repeats = 0; // steps of zero: beacons sharing a time
        double earliest = std::numeric_limits<double>::infinity();
        double latest = -std::numeric_limits<double>::infinity();
        void addStep(double step);
    };
    // Reads blocks firstBlock..endBlock - 1; beacons after `known` count in the run. Parts
    // may be read side by side.
    Run scan(const BeaconList& beacons, int firstBlock, int endBlock, int known);
    // Takes in the parts' runs, in order.
    void merge(const Run& run);
    void finish();

    std::vector<Block> m_blocks;
    int m_count = 0;
    double m_lastTime = std::numeric_limits<double>::quiet_NaN(); // of the last timed beacon
    int m_withoutTime = 0;
    bool m_ordered = true;
    Run m_run; // the steps of all parts
    double m_earliest = std::numeric_limits<double>::infinity();
    double m_latest = -std::numeric_limits<double>::infinity();
    double m_spacing = 1;
};

/// One beacon drawn on its own.
struct ChartPoint {
    double key;
    std::uint8_t byte;
    bool gapBefore; ///< a pause of more than gapSeconds before it: no line runs to it
};

/// One pixel column standing for several beacons: their lowest and highest byte, and their mean.
struct ChartColumn {
    std::uint8_t low = 255, high = 0;
    double sum = 0; ///< of the beacons' values
    int count = 0;  ///< beacons in the column
    bool filled = false;
    bool gapBefore = false; ///< a pause of more than gapSeconds since the filled column before
    double firstKey = 0, lastKey = 0;
    double mean() const { return count > 0 ? sum / count : 0; }
};

/// What one channel looks like over a key range: single beacons while they fit the pixel
/// columns, otherwise one envelope per column.
struct Envelope {
    bool perBeacon = true;
    std::vector<ChartPoint> points;   ///< when perBeacon, ordered by key
    std::vector<ChartColumn> columns; ///< otherwise, column i over [lower + i w, lower + (i+1) w)
    double lower = 0, upper = 0;
};

/// The envelope of `channel` over the keys lower..upper drawn in `columns` pixel columns; keys
/// are positions, or seconds since 1970 when `times` is given (then beacons without a time are
/// left out and pauses break the drawing).
Envelope envelope(const BeaconList& beacons, const StoreSummary& summary, const TimeIndex* times,
                  int channel, double lower, double upper, int columns);

} // namespace vesk
