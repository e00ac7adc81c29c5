#pragma once

#include "beacon_store.h"
#include "duplicates.h"
#include "kiss_reader.h"
#include "limit_counts.h"
#include "passes.h"
#include "time_checks.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vesk {

/// The summary's judgements (time checks, limit counts, passes, duplicates) made while a read
/// hands on its beacons, without a store: the same results as checkLogTimes, countLimits,
/// findPasses and findDuplicates give over the store of the same beacons.
///
/// Memory: limit counts and time checks take a fixed amount; passes take one record (40 bytes)
/// per stretch of beacons whose times go forward without a pass gap, plus about a byte per
/// distinct reception second (kept to group stretches that overlap in time exactly); with
/// duplicates asked for (several logs), 24 bytes per beacon with a time.
class StreamingSummary {
public:
    struct Settings {
        Limits limits{};
        std::optional<UnixSeconds> missionStart;
        UnixSeconds passGap = defaultPassGapSeconds;
        bool findDuplicates = false; ///< duplicates only occur across logs
    };

    /// What one batch of beacons brings, worked out on any thread by prepare().
    struct Piece {
        int firstPosition = 0;
        std::vector<UnixSeconds> times;
        std::vector<std::uint64_t> identities; ///< when duplicates are looked for
        struct Zone {
            std::uint64_t count = 0;
            int first = 0, last = 0; ///< indices into the batch
            StampText firstStamp, lastStamp;
        };
        std::array<std::array<Zone, limitZoneCount>, channelCount> zones{};
    };

    explicit StreamingSummary(Settings settings);

    /// Whether prepare() reads the beacons' frame checks (they make the duplicate keys).
    bool needsFrameChecks() const { return m_settings.findDuplicates; }

    /// Works out a batch at positions firstPosition on. May run on several threads at once,
    /// each with its own piece.
    void prepare(Piece& piece, const BeaconList& batch, int firstPosition) const;

    /// Starts a log; `fileTime` is its modification time when known.
    void beginLog(std::optional<UnixSeconds> fileTime);
    /// Takes the pieces of the current log in reading order.
    void add(const Piece& piece);
    /// prepare() and add() in one.
    void add(const BeaconList& batch, int firstPosition);
    /// Ends the current log: its time checks.
    TimeChecks endLog();
    /// Forgets everything since beginLog (the log could not be read).
    void dropLog();

    /// The limit counts over all logs.
    LimitCounts limitCounts() const;
    /// The beacon interval (the median spacing within passes).
    std::optional<UnixSeconds> interval() const;
    /// Each pass in time order, as findPasses gives them; `beaconInterval` is interval().
    void visitPasses(std::optional<UnixSeconds> beaconInterval,
                     const std::function<void(const Pass&)>& visit) const;
    PassTable passes() const;
    /// The counts of findDuplicates (not the groups). Once all logs are read: it sorts the
    /// keys in place, after which no log may be added.
    Duplicates duplicates();

    /// The stamp of a beacon that a time check or a limit count names.
    StampText stamp(int position) const;

private:
    struct Run {
        UnixSeconds start = noTime, end = noTime;
        int timed = 0, beacons = 0;
        int firstPosition = 0, lastPosition = 0;
        std::uint64_t poolBegin = 0; ///< its distinct seconds after start, as deltas
    };
    struct Key {
        std::uint64_t identity;
        UnixSeconds time;
        int position;
        int log;
    };
    struct ZoneState {
        ZoneCount count;
        StampText firstStamp, lastStamp;
    };
    using Zones = std::array<std::array<ZoneState, limitZoneCount>, channelCount>;
    struct Mark {
        std::size_t runs = 0, pool = 0, keys = 0;
        std::optional<Run> current;
        int currentRun = -1;
        int leading = 0, leadingFirst = 0, leadingLast = 0;
        Zones zones{};
    };

    /// `current` is the run of the last beacon with a time (m_currentRun), or null.
    void addTimed(UnixSeconds t, int position, Run*& current);

    Settings m_settings;
    std::array<std::array<LimitZone, 256>, channelCount> m_zoneTable{};
    bool m_anyLimits = false;

    // The current log.
    std::optional<UnixSeconds> m_fileTime;
    TimeChecks m_checks;
    UnixSeconds m_previous = noTime;
    int m_log = -1;
    int m_logFirst = 0; ///< position of its first beacon (0 before one)
    Mark m_mark;

    Zones m_zones{};
    std::deque<Run> m_runs; // no copy of them all as it grows
    int m_currentRun = -1;  ///< the run of the last beacon with a time
    std::vector<std::uint8_t> m_pool;
    int m_leading = 0, m_leadingFirst = 0, m_leadingLast = 0; ///< beacons before any time
    std::vector<Key> m_keys;
    std::unordered_map<int, UnixSeconds> m_flagged; ///< first beacons of a time check
};

/// Hands the beacons of a read without a store (scanLogFile) to a StreamingSummary: each
/// batch is worked out where it is decoded and taken in reading order. The caller calls
/// beginLog before each read and endLog or dropLog after it.
class SummarySink final : public BeaconSink {
public:
    explicit SummarySink(StreamingSummary& summary) : m_summary(summary) {}
    void prepare(std::size_t slotCount) override {
        if (m_pieces.size() < slotCount)
            m_pieces.resize(slotCount);
    }
    void format(std::size_t slot, const BeaconList& batch, int firstPosition) override {
        m_summary.prepare(m_pieces[slot], batch, firstPosition);
    }
    void deliver(std::size_t slot) override { m_summary.add(m_pieces[slot]); }
    bool needsFrameChecks() const override { return m_summary.needsFrameChecks(); }

private:
    StreamingSummary& m_summary;
    std::vector<StreamingSummary::Piece> m_pieces;
};

} // namespace vesk
