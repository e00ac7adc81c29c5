// The reader's rules on logs held in memory, each checked against the reference reader.

#include "kiss_writer.h"
#include "log_reader.h"
#include "reference_compare.h"
#include "stamp_cases.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::kissLog;
using testing::ReferenceLog;
using testing::textFrame;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes beacon = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});
const Bytes escapedBeacon = beaconFrame({1, FEND, FESC, 4, FEND, 6, 7, FESC, 9});
const Bytes otherBeacon = beaconFrame({0, 0, 0, 0, 0, 0, 0, 0, 0}, "ZZ9ZZZ", "\x7f\xff", 0x10);

Bytes longFrame(Bytes head, std::size_t size, std::uint8_t fill) {
    head.resize(size, fill);
    return head;
}

/// The time a state carries before a log, and the reference's form of it.
struct Carried {
    const char* stamp; // "" for none
    TimeSource source;
};
constexpr Carried carriedTimes[] = {{"", TimeSource::None},
                                    {"2019-01-01 00:00:00", TimeSource::TextFrame},
                                    {"2019-02-03 04:05:06", TimeSource::BinaryFrame},
                                    {"2019-13-01 00:00:00", TimeSource::TextFrame}};

DecodeState stateCarrying(const Carried& c) {
    DecodeState state;
    if (*c.stamp) {
        state.lastStamp = *Stamp::parse(c.stamp);
        state.lastStampSource = c.source;
    }
    return state;
}

ReferenceLog referenceCarrying(const Carried& c) {
    ReferenceLog before;
    before.lastStamp = c.stamp;
    before.lastSource = testing::referenceSourceName(*c.stamp ? c.source : TimeSource::None);
    return before;
}

/// Decodes `log` fed in blocks of `block` bytes (0: at once), appending after every block when
/// `appendEachBlock`, as the reader does with the piece it reads itself.
LogStats decodeInBlocks(const Bytes& log, DecodeState& state, std::size_t block,
                        bool appendEachBlock, const FrameObserver* onFrame = nullptr) {
    LogDecoder decoder(onFrame);
    const std::size_t step = block == 0 ? std::max<std::size_t>(log.size(), 1) : block;
    for (std::size_t i = 0; i < log.size(); i += step) {
        decoder.feed(std::span(log).subspan(i, std::min(step, log.size() - i)));
        if (appendEachBlock)
            decoder.appendTo(state);
    }
    decoder.finish();
    decoder.appendTo(state);
    return decoder.stats();
}

struct CraftedLog {
    const char* what;
    Bytes log;
};

std::vector<CraftedLog> craftedLogs() {
    Bytes unterminated = kissLog({textFrame("2016-09-08 10:11:12"), beacon});
    unterminated.push_back(FEND);
    unterminated.insert(unterminated.end(), beacon.begin(), beacon.end());
    Bytes escapeLastUnterminated = kissLog({beacon});
    escapeLastUnterminated.insert(escapeLastUnterminated.end(), {FEND, 0x00, 'a', FESC});
    Bytes stampInCallsigns = beacon;
    const std::string_view date = "2016-01-01 00:00:00";
    std::copy(date.begin(), date.end(), stampInCallsigns.begin() + 1);
    return {
        {"nothing", {}},
        {"no FEND", {'a', 'b', FESC, TFEND}},
        {"FENDs alone", {FEND, FEND, FEND}},
        {"a time, then a beacon", kissLog({textFrame("2016-09-08 10:11:12"), beacon})},
        {"beacons before and after a time",
         kissLog({beacon, textFrame("2016-09-08 10:11:12"), beacon, otherBeacon})},
        {"the last of two times",
         kissLog({textFrame("2016-09-08 10:11:12"), textFrame("2016-09-08 10:11:13"), beacon})},
        {"a binary time", kissLog({binaryTimeFrame(1'473'329'472'456), beacon})},
        {"a binary time out of range keeps the time before",
         kissLog({textFrame("2016-09-08 10:11:12"), binaryTimeFrame(253'402'300'800'000), beacon})},
        {"text and binary times in turn",
         kissLog({binaryTimeFrame(0), beacon, textFrame("2016-09-08 10:11:12 and more"), beacon,
                  binaryTimeFrame(-1), beacon})},
        {"escaped beacon", kissLog({escapedBeacon, escapedBeacon})},
        {"beacon of port 1 with odd callsigns", kissLog({otherBeacon})},
        {"callsigns that look like a time", kissLog({stampInCallsigns, stampInCallsigns})},
        {"near-misses", kissLog({longFrame(beacon, 47, 0), longFrame(beacon, 49, 0),
                                 longFrame(beacon, 600, 0x11), beacon})},
        {"noise before the first FEND", cat({{'n', 'o', FESC, 'e'}, kissLog({beacon})})},
        {"shared FENDs", cat({{FEND}, textFrame("2016-09-08 10:11:12"), {FEND}, beacon, {FEND}})},
        {"no closing FEND", unterminated},
        {"a FESC last, without closing FEND", escapeLastUnterminated},
        {"bad escapes in a beacon", cat({{FEND, 0x00, FESC, 0x41}, Bytes(45, 0x20), {FEND}})},
        {"a time frame too long to hold",
         kissLog({longFrame(textFrame("2016-09-08 10:11:12"), 3 * frameHoldLimit, 'T'), beacon})},
        {"an escaped time frame too long to hold",
         kissLog({longFrame(textFrame("2017-01-02 03:04:05"), 3 * frameHoldLimit, FEND), beacon})},
        {"a leap second", kissLog({textFrame("2016-12-31 23:59:60"), beacon})},
        {"a stamp of no time", kissLog({textFrame("2021-02-29 00:00:00"), beacon, beacon})},
        {"a command byte alone and keep-alives", cat({{FEND, 0x00, FEND, FEND, 0x10, FEND}})},
    };
}

TEST(ReadLog, ReadsCraftedLogsAsTheReferenceDoes) {
    for (const CraftedLog& c : craftedLogs()) {
        for (const Carried& carried : carriedTimes) {
            const ReferenceLog before = referenceCarrying(carried);
            const ReferenceLog expected = testing::referenceRead(c.log, &before);
            for (const std::size_t block : {0, 1, 7, 64}) {
                for (const bool appendEachBlock : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.what << ", carrying '" << carried.stamp << "', blocks of "
                                 << block << (appendEachBlock ? ", appended after each" : ""));
                    DecodeState state = stateCarrying(carried);
                    const LogStats stats = decodeInBlocks(c.log, state, block, appendEachBlock);
                    EXPECT_EQ(testing::readDifference(state, 1, stats, expected), "");
                }
            }
            // Observed, every frame is handed on whole.
            DecodeState state = stateCarrying(carried);
            std::vector<Bytes> frames;
            const FrameObserver observer = testing::collectFrames(frames);
            const LogStats stats = decodeInBlocks(c.log, state, 5, false, &observer);
            SCOPED_TRACE(::testing::Message() << c.what << ", observed");
            EXPECT_EQ(testing::readDifference(state, 1, stats, expected), "");
            EXPECT_EQ(frames, expected.frames);
        }
    }
}

TEST(ReadLog, FindsNoFalseBeaconInAnyPrefix) {
    Bytes log = cat({{'x', FEND}, testing::syntheticLog(2, 3)});
    appendKiss(log, binaryTimeFrame(1'000'000'000'000));
    appendKiss(log, escapedBeacon);
    appendKiss(log, longFrame(textFrame("2016-09-08 10:11:12"), frameHoldLimit + 3, FESC));
    appendKiss(log, beacon);
    DecodeState full;
    testing::decodeLogBytes(log, full);
    ASSERT_EQ(full.beacons.beaconCount(), 8);
    const std::vector<testing::ReferenceBeacon> all = testing::storedBeacons(full.beacons);
    for (std::size_t n = 0; n <= log.size(); ++n) {
        SCOPED_TRACE(n);
        const auto prefix = std::span(log).first(n);
        DecodeState state;
        const LogStats stats = testing::decodeLogBytes(prefix, state);
        ASSERT_EQ(testing::readDifference(state, 1, stats, testing::referenceRead(prefix)), "");
        // Every beacon of a cut log is one of the whole log's, in its place.
        const auto beacons = testing::storedBeacons(state.beacons);
        ASSERT_LE(beacons.size(), all.size());
        ASSERT_TRUE(std::equal(beacons.begin(), beacons.end(), all.begin()));
    }
}

TEST(ReadLog, CarriesTheStampFromLogToLogAndAppends) {
    const Bytes first = kissLog({beacon, textFrame("2016-09-08 10:11:12"), beacon});
    const Bytes second = kissLog({beacon, binaryTimeFrame(1'000'000'000'000), beacon});
    const Bytes third = kissLog({otherBeacon});
    DecodeState state;
    ReferenceLog expected;
    int position = 1;
    for (const Bytes* log : {&first, &second, &third}) {
        expected = testing::referenceRead(*log, &expected);
        const LogStats stats = testing::decodeLogBytes(*log, state);
        EXPECT_EQ(testing::readDifference(state, position, stats, expected), "");
        position += static_cast<int>(expected.beacons.size());
    }
    ASSERT_EQ(state.beacons.beaconCount(), 5);
    EXPECT_EQ(state.beacons.stamp(1), "");
    EXPECT_EQ(state.beacons.stamp(3), "2016-09-08 10:11:12") << "carried into the second log";
    EXPECT_EQ(state.beacons.beacon(3).timeSource(), TimeSource::TextFrame);
    EXPECT_EQ(state.beacons.stamp(5), "2001-09-09 01:46:40") << "carried into the third";
    EXPECT_EQ(state.beacons.beacon(5).timeSource(), TimeSource::BinaryFrame);
}

TEST(ReadLog, DatesBinaryTimesByTheSourceItIsGiven) {
    // A recording's frames are dated by binary time frames that stand for its start.
    const Bytes beacon = beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Bytes log = kissLog(
        {textFrame("2016-09-08 10:11:12"), beacon, binaryTimeFrame(1'000'000'000'250), beacon});
    for (const TimeSource source : {TimeSource::BinaryFrame, TimeSource::RecordingName}) {
        DecodeState state;
        LogDecoder decoder;
        if (source != TimeSource::BinaryFrame)
            decoder.dateBinaryTimesAs(source);
        decoder.feed(log);
        decoder.finish();
        decoder.appendTo(state);
        ASSERT_EQ(state.beacons.beaconCount(), 2);
        EXPECT_EQ(state.beacons.beacon(1).timeSource(), TimeSource::TextFrame);
        EXPECT_EQ(state.beacons.beacon(2).timeSource(), source);
        EXPECT_EQ(state.beacons.beacon(2).time().millisecond(), 250);
        EXPECT_EQ(state.lastStampSource, source);
        EXPECT_EQ(decoder.stats().binaryTimestamps, 1u);
    }
}

TEST(ReadLog, ReadsEveryStampCaseOnce) {
    for (const testing::StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const Bytes log = kissLog({textFrame(c.text), beacon});
        DecodeState state;
        const LogStats stats = testing::decodeLogBytes(log, state);
        EXPECT_EQ(testing::readDifference(state, 1, stats, testing::referenceRead(log)), "");
        EXPECT_EQ(stats.textTimestamps, c.timeFrame ? 1u : 0u);
        ASSERT_EQ(state.beacons.beaconCount(), 1);
        EXPECT_EQ(state.beacons.stamp(1), c.stamp);
        EXPECT_EQ(state.beacons.beacon(1).time().seconds(), c.seconds);
        EXPECT_EQ(stats.beaconsWithoutTime, c.seconds ? 0u : 1u);
        EXPECT_EQ(stats.firstStamp, c.seconds ? c.stamp : "");
    }
}

} // namespace
} // namespace vesk
