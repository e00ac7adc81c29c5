#pragma once

#include "beacon_store.h"
#include "duplicates.h"
#include "kiss_reader.h"
#include "limit_counts.h"
#include "passes.h"
#include "spill_bytes.h"
#include "time_checks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace vesk {

/// The summary's judgements (time checks, limit counts, passes, duplicates) made while a read
/// hands on its beacons, without a store: the same results as checkLogTimes, countLimits,
/// findPasses and findDuplicates give over the store of the same beacons.
///
/// Each batch is worked out on its own (prepare(), on any thread): its times, checks, limit
/// counts and the stretches of beacons whose times go forward without a pass gap (runs); add()
/// joins it to what came before at the seam. Memory: limit counts and time checks take a fixed
/// amount. The runs (a few bytes each, encoded as differences) and their distinct reception
/// seconds (about a byte each, needed only where runs overlap in time) are kept in spill
/// streams, which hold a block in memory and the rest in a temporary file. Without duplicates
/// the reader hands on only the stamps and channel bytes (StampBatch), not the beacons. With
/// duplicates asked for (several logs), 24 bytes per beacon with a time.
class StreamingSummary {
public:
    struct Settings {
        Limits limits{};
        std::optional<UnixSeconds> missionStart;
        UnixSeconds passGap = defaultPassGapSeconds;
        bool findDuplicates = false; ///< duplicates only occur across logs
    };

    /// A stretch of beacons whose times go forward without a pass gap, and the beacons without
    /// a time that follow them.
    struct Run {
        UnixSeconds start = noTime, end = noTime;
        int timed = 0, beacons = 0;
        int firstPosition = 0, lastPosition = 0;
        std::uint64_t poolBegin = 0; ///< its distinct seconds after start, as deltas
        std::uint64_t poolEnd = 0;
    };

    /// A time check's failures within a batch: the first with its time.
    struct FlagPart {
        std::uint64_t count = 0;
        int firstPosition = 0;
        UnixSeconds firstTime = noTime;
        void add(int position, UnixSeconds t, std::uint64_t n) {
            if (count == 0) {
                firstPosition = position;
                firstTime = t;
            }
            count += n;
        }
    };

    /// What one batch of beacons brings, worked out on any thread by prepare().
    struct Piece {
        int firstPosition = 0;
        int count = 0;
        int untimedFirst = 0; ///< beacons without a time before the first with one
        /// The batch's runs; the first may go on the run before the batch. poolBegin/poolEnd
        /// index `pool`.
        std::vector<Run> runs;
        std::vector<std::uint8_t> pool;
        /// The runs after the second and before the last, encoded as closed runs; whether
        /// each run from the third on starts no earlier than, and after the end of, the one
        /// before.
        std::vector<std::uint8_t> middleRuns;
        bool middleInOrder = true, middleApart = true;
        std::vector<std::pair<UnixSeconds, std::uint64_t>> spacings; ///< within the runs
        UnixSeconds firstTime = noTime, lastTime = noTime; ///< of the first, last timed beacon
        int firstTimedPosition = 0;
        FlagPart afterFileTime, beforeMissionStart;
        FlagPart backwards; ///< within the batch; the first timed beacon is checked in add()
        struct KeyPart {
            std::uint64_t identity;
            UnixSeconds time;
            int position;
        };
        std::vector<KeyPart> keys; ///< when duplicates are looked for
        struct Zone {
            std::uint64_t count = 0;
            int first = 0, last = 0;               ///< indices into the batch
            int firstStretch = 0, lastStretch = 0; ///< of a stamp batch: -1 the leading ones
            StampText firstStamp, lastStamp;
        };
        std::array<std::array<Zone, limitZoneCount>, channelCount> zones{};
        // Spacings of the batch counted by size, small ones directly.
        std::vector<std::uint64_t> smallSpacings;
        std::vector<std::uint16_t> smallTouched;
    };

    explicit StreamingSummary(Settings settings);
    ~StreamingSummary();

    /// Whether prepare() reads the beacons' frame checks (they make the duplicate keys).
    bool needsFrameChecks() const { return m_settings.findDuplicates; }
    /// Whether prepare() reads more of the beacons than their stamps and channel bytes.
    bool needsBeacons() const { return m_settings.findDuplicates; }
    /// Whether prepare() of a stamp batch reads its channel bytes.
    bool needsChannels() const { return m_anyLimits; }

    /// Works out a batch at positions firstPosition on. May run on several threads at once,
    /// each with its own piece; beginLog() comes before.
    void prepare(Piece& piece, const BeaconList& batch, int firstPosition) const;
    /// The same for the stamps of a batch, when needsBeacons() is false.
    void prepare(Piece& piece, const StampBatch& batch, int firstPosition) const;

    /// Starts a log; `fileTime` is its modification time when known.
    void beginLog(std::optional<UnixSeconds> fileTime);
    /// Takes the pieces of the current log in reading order.
    void add(const Piece& piece);
    /// Ends the current log: its time checks.
    TimeChecks endLog();
    /// Forgets everything since beginLog (the log could not be read).
    void dropLog();

    /// The limit counts over all logs.
    LimitCounts limitCounts() const;
    /// The beacon interval (the median spacing within passes).
    std::optional<UnixSeconds> interval() const;
    /// The most passes visitPasses hands on at once.
    static constexpr std::size_t passBlock = 4096;
    /// Each pass in time order, as findPasses gives them, handed on in blocks of at most
    /// passBlock passes (one call per block, not per pass: a log may hold millions);
    /// `beaconInterval` is interval().
    void visitPasses(std::optional<UnixSeconds> beaconInterval,
                     const std::function<void(std::span<const Pass>)>& visit) const;
    /// The counts of findDuplicates (not the groups). Once all logs are read: it sorts the
    /// keys in place, after which no log may be added.
    Duplicates duplicates();

    /// The stamp of a beacon that a time check or a limit count names.
    StampText stamp(int position) const;

private:
    class Builder;
    class Histogram;
    static constexpr std::size_t smallSpacingCount = 4096;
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
    /// What the closed runs' encoding carries from one run to the next.
    struct RunCoder {
        UnixSeconds start = 0;
        int lastPosition = 0;
        std::uint64_t poolEnd = 0;
        static RunCoder after(const Run& run) { return {run.start, run.lastPosition, run.poolEnd}; }
    };
    /// Whether a beacon at `t` goes on `run`: no earlier than its end, and within the gap.
    static bool goesOn(const Run& run, UnixSeconds t, UnixSeconds gap) {
        return t >= run.end && t - run.end <= gap;
    }
    /// Keeps whether runs start in time order, and each after the end of the one before.
    static void noteOrder(const Run& before, const Run& run, bool& inOrder, bool& apart);
    /// Counts the limit zones of beacon `k` of a batch (of stamp stretch `stretch`).
    void countZones(Piece& piece, const ChannelBytes& bytes, int k, int stretch) const;
    struct Mark {
        std::uint64_t runBytes = 0, pool = 0;
        std::size_t keys = 0, closedRuns = 0;
        RunCoder coder;
        std::optional<Run> last;
        bool inOrder = true, apart = true;
        int firstRunPosition = 0;
        int leading = 0, leadingFirst = 0, leadingLast = 0;
        Zones zones{};
    };

    void startPiece(Piece& piece, int firstPosition) const;
    static void encodeMiddleRuns(Piece& piece);
    template <typename Bytes>
    static void encodeRun(Bytes& out, const Run& run, const RunCoder& before);
    /// Joins the piece's runs to those before it.
    void addRuns(const Piece& piece);
    /// Closes the open run (m_last), encoding it after the closed ones.
    void closeRun();
    /// Every run in reading order.
    template <typename Visit> void forEachRun(Visit visit) const;
    /// The runs in time order (reading order among equal starts), whole, or nullopt when
    /// reading order is time order already (m_inOrder).
    std::optional<std::vector<Run>> runsOutOfOrder() const;
    /// Every run in time order.
    template <typename Visit> void forEachInTimeOrder(Visit visit) const;
    void commitLogSpacings();

    Settings m_settings;
    std::array<std::array<LimitZone, 256>, channelCount> m_zoneTable{};
    bool m_anyLimits = false;

    // The current log.
    std::optional<UnixSeconds> m_fileTime;
    TimeChecks m_checks;
    UnixSeconds m_previous = noTime;
    int m_log = -1;
    int m_logFirst = 0;                       ///< position of its first beacon (0 before one)
    std::unique_ptr<Histogram> m_logSpacings; ///< spacings within runs, kept at endLog
    Mark m_mark;

    Zones m_zones{};
    SpillBytes m_runBytes; ///< the closed runs, encoded
    std::size_t m_closedRuns = 0;
    RunCoder m_coder;
    std::optional<Run> m_last; ///< the run of the last beacon with a time
    bool m_inOrder = true;     ///< each run starts no earlier than the one before
    bool m_apart = true;       ///< each run starts after the end of the one before
    int m_firstRunPosition = 0;
    SpillBytes m_pool;
    std::unique_ptr<Histogram> m_spacings; ///< spacings within runs, of the logs read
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
    bool needsBeacons() const override { return m_summary.needsBeacons(); }
    bool needsChannels() const override { return m_summary.needsChannels(); }
    void formatStamps(std::size_t slot, const StampBatch& batch, int firstPosition) override {
        m_summary.prepare(m_pieces[slot], batch, firstPosition);
    }
    void deliver(std::size_t slot) override { m_summary.add(m_pieces[slot]); }
    bool needsFrameChecks() const override { return m_summary.needsFrameChecks(); }

private:
    StreamingSummary& m_summary;
    std::vector<StreamingSummary::Piece> m_pieces;
};

} // namespace vesk
