#include "kiss_writer.h"
#include "store_builder.h"
#include "summary_stream.h"

#include <gtest/gtest.h>
#include <random>

namespace vesk {
namespace {

using testing::Bytes;
using testing::stampAt;

constexpr UnixSeconds t0 = 1'614'556'800;
constexpr int noStamp = -1'000'000; ///< a beacon that keeps the stamp before it
using Channels = std::array<std::uint8_t, channelCount>;

/// One beacon: seconds after t0 (or noStamp) and its channel bytes.
struct Event {
    int seconds;
    Channels bytes;
    const char* text = nullptr; ///< a time frame of this text instead
};
using Log = std::vector<Event>;

/// The pass table as the tool gets it: the interval, then the passes block by block.
PassTable passesOf(const StreamingSummary& stream) {
    PassTable table;
    table.interval = stream.interval();
    stream.visitPasses(table.interval, [&](std::span<const Pass> block) {
        table.passes.insert(table.passes.end(), block.begin(), block.end());
    });
    return table;
}

/// A batch worked out and taken in one.
void addBatch(StreamingSummary& stream, const BeaconList& batch, int firstPosition) {
    StreamingSummary::Piece piece;
    stream.prepare(piece, batch, firstPosition);
    stream.add(piece);
}

Bytes logBytes(const Log& log) {
    Bytes bytes;
    for (const Event& e : log) {
        if (e.text)
            testing::appendKiss(bytes, testing::textFrame(e.text));
        else if (e.seconds != noStamp)
            testing::appendKiss(bytes, testing::textFrame(stampAt(e.seconds)));
        testing::appendKiss(bytes, testing::beaconFrame(e.bytes, "CQ", "VE5K"));
    }
    return bytes;
}

Limits someLimits() {
    Limits limits{};
    limits[1] = {.redLow = 4.0, .yellowLow = 6.0, .yellowHigh = 10.0, .redHigh = 12.0};
    limits[5].yellowHigh = 20.0;
    return limits;
}

struct Expected {
    std::vector<TimeChecks> checks;
    PassTable passes;
    Duplicates duplicates;
    LimitCounts limits;
    BeaconList beacons;
};

/// The store-based functions over the logs read into a store.
void fromStore(const std::vector<Log>& logs, UnixSeconds gap, std::optional<UnixSeconds> fileTime,
               std::optional<UnixSeconds> missionStart, const Limits& limits, DecodeState& state,
               Expected& e) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const int first = state.beacons.beaconCount() + 1;
        decodeLogBytes(logBytes(logs[i]), state);
        state.beacons.recordLog("log" + std::to_string(i), first);
    }
    const auto times = receptionTimes(state.beacons);
    for (const LogRange& log : state.beacons.logs())
        e.checks.push_back(checkLogTimes(times, log.first, log.count, fileTime, missionStart));
    e.passes = findPasses(times, {}, gap);
    e.duplicates = findDuplicates(state.beacons, times);
    e.limits = countLimits(state.beacons, limits);
}

void expectSameWith(const Limits& limits, const ReadTuning& tuning, const std::vector<Log>& logs,
                    UnixSeconds gap, std::optional<UnixSeconds> fileTime,
                    std::optional<UnixSeconds> missionStart) {
    DecodeState state;
    Expected expected;
    fromStore(logs, gap, fileTime, missionStart, limits, state, expected);

    StreamingSummary stream({.limits = limits,
                             .missionStart = missionStart,
                             .passGap = gap,
                             .findDuplicates = logs.size() > 1});
    SummarySink sink(stream);
    ScanState scan;
    std::vector<TimeChecks> checks;
    for (const Log& log : logs) {
        stream.beginLog(fileTime);
        scanLogBytes(logBytes(log), scan, &sink, {}, tuning);
        checks.push_back(stream.endLog());
    }

    const auto sameFlag = [&](const TimeFlag& a, const TimeFlag& b) {
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.firstPosition, b.firstPosition);
        if (b.count) {
            EXPECT_EQ(stream.stamp(a.firstPosition).str(),
                      state.beacons.stamp(b.firstPosition).str());
        }
    };
    ASSERT_EQ(checks.size(), expected.checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE("log " + std::to_string(i));
        sameFlag(checks[i].afterFileTime, expected.checks[i].afterFileTime);
        sameFlag(checks[i].beforeMissionStart, expected.checks[i].beforeMissionStart);
        sameFlag(checks[i].backwards, expected.checks[i].backwards);
    }

    const PassTable passes = passesOf(stream);
    EXPECT_EQ(passes.interval, expected.passes.interval);
    ASSERT_EQ(passes.passes.size(), expected.passes.passes.size());
    for (std::size_t i = 0; i < passes.passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i));
        const Pass &a = passes.passes[i], &b = expected.passes.passes[i];
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(a.beacons, b.beacons);
        EXPECT_EQ(a.timedBeacons, b.timedBeacons);
        EXPECT_EQ(a.firstPosition, b.firstPosition);
        EXPECT_EQ(a.lastPosition, b.lastPosition);
        EXPECT_EQ(a.share, b.share);
    }

    const Duplicates duplicates = stream.duplicates();
    EXPECT_EQ(duplicates.repeatedBeacons, expected.duplicates.repeatedBeacons);
    EXPECT_EQ(duplicates.extraReceptions, expected.duplicates.extraReceptions);

    const LimitCounts limits = stream.limitCounts();
    for (int c = 0; c < channelCount; ++c)
        for (int z = 0; z < limitZoneCount; ++z) {
            const ZoneCount &a = limits[c][z], &b = expected.limits[c][z];
            EXPECT_EQ(a.count, b.count) << c << " " << z;
            EXPECT_EQ(a.firstPosition, b.firstPosition) << c << " " << z;
            EXPECT_EQ(a.lastPosition, b.lastPosition) << c << " " << z;
            if (b.count) {
                EXPECT_EQ(stream.stamp(a.firstPosition).str(),
                          state.beacons.stamp(b.firstPosition).str());
                EXPECT_EQ(stream.stamp(a.lastPosition).str(),
                          state.beacons.stamp(b.lastPosition).str());
            }
        }
}

/// Of one log the reader hands on stamps (with the channel bytes where there are limits); of
/// several, whole beacons, for the duplicates.
void expectSame(const std::vector<Log>& logs, UnixSeconds gap = defaultPassGapSeconds,
                std::optional<UnixSeconds> fileTime = {},
                std::optional<UnixSeconds> missionStart = {}) {
    // On several threads, batches come out of order: small jobs of a few beacons, and jobs of
    // a few dozen, which hold many runs each.
    const ReadTuning tunings[] = {{.chunkBytes = 64, .jobBytes = 200, .threads = 3},
                                  {.chunkBytes = 1024, .jobBytes = 4096, .threads = 3}};
    for (const Limits& limits : {someLimits(), Limits{}})
        for (const ReadTuning& tuning : tunings) {
            SCOPED_TRACE(limits[1].any() ? "with limits" : "without limits");
            SCOPED_TRACE("jobs of " + std::to_string(tuning.jobBytes) + " bytes");
            expectSameWith(limits, tuning, logs, gap, fileTime, missionStart);
        }
}

Channels channels(int n) {
    Channels bytes{};
    for (int c = 0; c < channelCount; ++c)
        bytes[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(n * 37 + c * 11);
    return bytes;
}

/// Beacons `spacing` apart from `start`, channel bytes from `seed` on.
Log stretch(int start, int count, int spacing, int seed = 0) {
    Log log;
    for (int i = 0; i < count; ++i)
        log.push_back({start + i * spacing, channels(seed + i)});
    return log;
}

Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StreamingSummary, GivesWhatTheStoreFunctionsGive) {
    const Log untimedLead = {{noStamp, channels(1)}, {noStamp, channels(2)}};
    const Log shared = {{10, channels(3)},
                        {noStamp, channels(4)},
                        {noStamp, channels(5)},
                        {30, channels(6)},
                        {30, channels(7)}};
    struct Case {
        const char* name;
        std::vector<Log> logs;
        UnixSeconds gap = defaultPassGapSeconds;
    } cases[] = {
        {"nothing", {}},
        {"one empty log", {{}}},
        {"only beacons without a time", {untimedLead}},
        {"one pass", {stretch(0, 20, 10)}},
        {"passes apart, untimed first, shared stamps",
         {untimedLead + shared + stretch(5000, 9, 7)}},
        {"a gap of exactly the pass gap", {stretch(0, 3, 10) + stretch(620, 3, 10)}},
        {"times going back within a log",
         {stretch(9000, 10, 10) + stretch(100, 10, 10) + stretch(9100, 5, 13)}},
        {"a small step back", {stretch(0, 5, 10) + stretch(25, 5, 10)}},
        {"overlapping stretches of unlike spacing",
         {stretch(0, 30, 4) + stretch(2, 10, 9) + stretch(50, 40, 3)}},
        {"two stations of one pass", {stretch(0, 20, 10), stretch(1, 20, 10)}},
        {"the same log twice", {stretch(0, 15, 10), stretch(0, 15, 10)}},
        {"three logs, one later", {stretch(0, 15, 10), stretch(30, 15, 10), stretch(100, 6, 10)}},
        {"a copy read first, shifted by more than the window",
         {stretch(100, 10, 10), stretch(0, 10, 10)}},
        {"a tiny pass gap", {stretch(0, 10, 10) + stretch(5, 10, 10)}, 3},
        {"a huge pass gap", {stretch(0, 10, 10) + stretch(900'000, 10, 70'000)}, 1'000'000},
        {"equal frames within one log", {stretch(0, 5, 0) + stretch(0, 5, 0)}},
        {"stamps that are no time",
         {stretch(0, 2, 10) + Log{{0, channels(1), "2021-02-29 10:00:00"},
                                  {0, channels(2), "2021-03-01 24:00:00"},
                                  {0, channels(3), "2021-03-01 23:60:00"},
                                  {0, channels(4), "2021-03-01 00:00:50"},
                                  {0, channels(5), "2021-03-01 00:00:60"},
                                  {0, channels(6), "2021-03-01T00:01:00"},
                                  {0, channels(7), "2021-03-02 00:00:00"},
                                  {0, channels(8), "9999-99-99 99:99:99"},
                                  {0, channels(9), "2021-03-02 23:59:59"}}}},
        {"a log without times among logs", {stretch(0, 5, 10), untimedLead, stretch(40, 5, 10)}},
        // Their runs take more room than the summary reads back at once.
        {"ten thousand passes of one beacon", {stretch(0, 10'000, 700)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(c.logs, c.gap, t0 + 60, t0 + 25);
    }
}

TEST(StreamingSummary, GivesWhatTheStoreFunctionsGiveForRandomLogs) {
    std::mt19937 random(20210301);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Log> logs(1 + random() % 3);
        for (Log& log : logs) {
            int t = static_cast<int>(random() % 2000);
            const int count = static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i) {
                const unsigned step = random() % 10;
                t += step < 5   ? static_cast<int>(random() % 15)         // on
                     : step < 7 ? -static_cast<int>(random() % 200)       // back
                     : step < 8 ? static_cast<int>(600 + random() % 1000) // a new pass
                                : 0;
                const bool timed = random() % 8 != 0;
                log.push_back({timed ? t : noStamp, channels(static_cast<int>(random() % 6))});
            }
        }
        expectSame(logs, 1 + random() % 900, t0 + 1000, t0 + 100);
    }
}

TEST(StreamingSummary, ForgetsALogThatCouldNotBeRead) {
    DecodeState kept, dropped;
    decodeLogBytes(logBytes(stretch(0, 10, 10)), kept);
    decodeLogBytes(logBytes(stretch(-5000, 10, 10, 3)), dropped);
    const auto read = [&](bool withDropped) {
        auto stream = std::make_unique<StreamingSummary>(StreamingSummary::Settings{
            .limits = someLimits(), .missionStart = {}, .findDuplicates = true});
        stream->beginLog(t0 + 30);
        addBatch(*stream, kept.beacons, 1);
        stream->endLog();
        if (withDropped) {
            stream->beginLog(t0);
            addBatch(*stream, dropped.beacons, 11);
            stream->dropLog();
        }
        return stream;
    };
    const auto a = read(true), b = read(false);
    const PassTable passesA = passesOf(*a), passesB = passesOf(*b);
    ASSERT_EQ(passesA.passes.size(), 1u);
    ASSERT_EQ(passesB.passes.size(), 1u);
    EXPECT_EQ(passesA.passes[0].beacons, passesB.passes[0].beacons);
    EXPECT_EQ(passesA.passes[0].start, passesB.passes[0].start);
    EXPECT_EQ(passesA.interval, passesB.interval);
    const LimitCounts countsA = a->limitCounts(), countsB = b->limitCounts();
    for (int c = 0; c < channelCount; ++c)
        for (int z = 0; z < limitZoneCount; ++z) {
            EXPECT_EQ(countsA[c][z].count, countsB[c][z].count);
            EXPECT_EQ(countsA[c][z].lastPosition, countsB[c][z].lastPosition);
        }
    EXPECT_EQ(a->duplicates().extraReceptions, 0u);
}

} // namespace
} // namespace vesk
