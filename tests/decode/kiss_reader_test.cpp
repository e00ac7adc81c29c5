#include "kiss_reader.h"
#include "kiss_writer.h"
#include "memory_limit.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::textFrame;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes kiss(std::initializer_list<Bytes> frames) {
    return testing::kissLog(frames);
}

const Bytes beacon = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});

/// Keeps what a read without a store hands on, in the order it is delivered.
class RecordingSink final : public BeaconSink {
public:
    std::vector<std::pair<int, BeaconRecord>> delivered; // run position, record
    std::vector<std::thread::id> formatThreads;

    void prepare(std::size_t slotCount) override { m_batches.resize(slotCount); }
    void format(std::size_t slot, const BeaconList& batch, int firstPosition) override {
        auto& records = m_batches[slot];
        records.clear();
        for (int k = 1; k <= batch.beaconCount(); ++k)
            records.emplace_back(firstPosition + k - 1, batch.record(k));
        std::lock_guard lock(m_mutex);
        formatThreads.push_back(std::this_thread::get_id());
    }
    void deliver(std::size_t slot) override {
        delivered.insert(delivered.end(), m_batches[slot].begin(), m_batches[slot].end());
    }

private:
    std::vector<std::vector<std::pair<int, BeaconRecord>>> m_batches;
    std::mutex m_mutex;
};

std::vector<Bytes> framesOf(const Bytes& log, LogStats* stats = nullptr) {
    DecodeState state;
    std::vector<Bytes> frames;
    const LogStats s = decodeLogBytes(log, state, testing::collectFrames(frames));
    if (stats)
        *stats = s;
    return frames;
}

TEST(ReadLog, DatesABeaconWithThePrecedingTimestamp) {
    DecodeState state;
    const LogStats stats = decodeLogBytes(kiss({textFrame("2016-09-08 10:11:12"), beacon}), state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    EXPECT_EQ(state.beacons.stamp(1), "2016-09-08 10:11:12");
    EXPECT_EQ(state.beacons.record(1).values[1], 6);
    EXPECT_EQ(stats.frames, 2u);
    EXPECT_EQ(stats.textTimestamps, 1u);
    EXPECT_EQ(stats.beacons, 1u);
    EXPECT_EQ(stats.beaconsWithoutTime, 0u);
    EXPECT_EQ(stats.firstStamp, "2016-09-08 10:11:12");
}

TEST(ReadLog, TakesOnlyFramesOfExactlyFortyEightBytesAsBeacons) {
    Bytes shorter = beacon, longer = beacon;
    shorter.pop_back();
    longer.push_back(0);
    Bytes unmarked = beacon;
    unmarked[35] = 0xED;
    DecodeState state;
    const LogStats stats = decodeLogBytes(kiss({shorter, longer, unmarked}), state);
    EXPECT_EQ(state.beacons.beaconCount(), 0);
    EXPECT_EQ(stats.nearMisses, 2u);
    EXPECT_EQ(stats.otherFrames, 3u);
}

TEST(ReadLog, UnescapesAsItStands) {
    struct Case {
        const char* what;
        Bytes raw;      // between two FENDs
        Bytes expected; // the frame handed on
        std::uint64_t badEscapes;
    };
    const Case cases[] = {
        {"TFEND", {0x00, FESC, TFEND, 0x01}, {0x00, FEND, 0x01}, 0},
        {"TFESC then a plain DC", {0x00, FESC, TFESC, TFEND}, {0x00, FESC, TFEND}, 0},
        {"FESC before another byte", {0x00, FESC, 0x41, 0x42}, {0x00, FESC, 0x41, 0x42}, 1},
        {"the byte after a bad FESC is not an escape",
         {0x00, FESC, FESC, TFEND},
         {0x00, FESC, FESC, TFEND},
         1},
        {"FESC last", {0x00, 0x41, FESC}, {0x00, 0x41, FESC}, 1},
        {"escapes side by side", {FESC, TFEND, FESC, TFESC, FESC, TFEND}, {FEND, FESC, FEND}, 0},
    };
    for (const Case& c : cases) {
        // Plain bytes around it put the escape at every place in a word, and before the last
        // bytes of the frame (a FESC last then has a plain byte after it: passed through).
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0, 1, 7, 8, 9, 16}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", " << before << " bytes before, " << after << " after");
                const Bytes pad(17, 'x');
                const auto padded = [&](const Bytes& middle) {
                    return cat({Bytes(pad.begin(), pad.begin() + before), middle,
                                Bytes(pad.begin(), pad.begin() + after)});
                };
                LogStats stats;
                const auto frames = framesOf(cat({{FEND}, padded(c.raw), {FEND}}), &stats);
                ASSERT_EQ(frames.size(), 1u);
                EXPECT_EQ(frames[0], padded(c.expected));
                EXPECT_EQ(stats.badEscapes, c.badEscapes);
            }
        }
    }
}

TEST(ReadLog, DecodesAnEscapedBeaconByteAndKeepsItsLength) {
    Bytes frame = beacon;
    frame[ChannelTable[3].framePosition - 1] = FEND;
    frame[ChannelTable[4].framePosition - 1] = FESC;
    DecodeState state;
    decodeLogBytes(kiss({frame}), state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    EXPECT_EQ(state.beacons.beacon(1).channelByte(3), FEND);
    EXPECT_EQ(state.beacons.beacon(1).channelByte(4), FESC);
}

TEST(ReadLog, FramingLosesNoFrame) {
    const Bytes a{0x00, 'a'}, b{0x00, 'b'};
    struct Case {
        const char* what;
        Bytes log;
        std::vector<Bytes> frames;
        std::uint64_t dropped;
        bool unterminated;
    };
    const Case cases[] = {
        {"shared FEND", cat({{FEND}, a, {FEND}, b, {FEND}}), {a, b}, 0, false},
        {"noise before the first FEND", cat({{'x', 'y', 'z', FEND}, a, {FEND}}), {a}, 3, false},
        {"empty frames", cat({{FEND, FEND, FEND}, a, {FEND, FEND}}), {a}, 0, false},
        {"command byte only", {FEND, 0x00, FEND}, {{0x00}}, 0, false},
        {"no closing FEND", cat({{FEND}, a, {FEND}, b}), {a, b}, 0, true},
        {"lone FEND at the end", cat({{FEND}, a, {FEND, FEND}}), {a}, 0, false},
        {"no FEND at all", {'a', 'b', 'c'}, {}, 3, false},
        {"nothing", {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogStats stats;
        EXPECT_EQ(framesOf(c.log, &stats), c.frames);
        EXPECT_EQ(stats.frames, c.frames.size());
        EXPECT_EQ(stats.bytesBeforeFirstFend, c.dropped);
        EXPECT_EQ(stats.unterminatedLastFrame, c.unterminated);
    }
}

TEST(ReadLog, RecognisesTimestampFramesByTheirForm) {
    struct Case {
        const char* what;
        Bytes frame;
        const char* lastStamp; // after the frame, starting from "old"
    };
    const Case cases[] = {
        {"2016", textFrame("2016-09-08 10:11:12"), "2016-09-08 10:11:12"},
        {"2020 and later", textFrame("2020-03-04 05:06:07"), "2020-03-04 05:06:07"},
        {"any command byte, text after it", textFrame("1999-12-31 23:59:59 UTC", 0x05),
         "1999-12-31 23:59:59 UTC"},
        {"no calendar check", textFrame("9999-99-99 99:99:99"), "9999-99-99 99:99:99"},
        {"201 inside another frame", textFrame("hello 2016 201"), "old"},
        {"one character short", textFrame("2016-09-08 10:11:1"), "old"},
        {"ISO T separator", textFrame("2017-05-23T20:40:45"), "old"},
        {"not at the start", textFrame(" 2016-09-08 10:11:12"), "old"},
        {"binary time", testing::binaryTimeFrame(1'616'000'000'123), "2021-03-17 16:53:20"},
        {"binary time of the wrong length", Bytes{binaryTimeCommand, 0, 0, 0, 0, 0, 0, 0}, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeState state;
        state.lastStamp = "old";
        decodeLogBytes(kiss({c.frame}), state);
        EXPECT_EQ(state.lastStamp, c.lastStamp);
    }
}

TEST(ReadLog, ABeaconIsNeverATimestamp) {
    Bytes frame = beacon;
    const std::string date = "2016-01-01 00:00:00";
    std::copy(date.begin(), date.end(), frame.begin() + 1); // callsign bytes that look like a time
    DecodeState state;
    state.lastStamp = "2015-05-05 05:05:05";
    const LogStats stats = decodeLogBytes(kiss({frame, frame}), state);
    ASSERT_EQ(state.beacons.beaconCount(), 2);
    EXPECT_EQ(state.beacons.stamp(2), "2015-05-05 05:05:05");
    EXPECT_EQ(stats.textTimestamps, 0u);
}

TEST(ReadLog, CarriesTheStampFromLogToLogAndAppends) {
    DecodeState state;
    decodeLogBytes(kiss({beacon, textFrame("2016-09-08 10:11:12"), beacon}), state);
    const LogStats second = decodeLogBytes(kiss({beacon}), state);
    ASSERT_EQ(state.beacons.beaconCount(), 3);
    EXPECT_EQ(state.beacons.stamp(1), "");
    EXPECT_EQ(state.beacons.stamp(3), "2016-09-08 10:11:12");
    EXPECT_EQ(second.beacons, 1u);
    EXPECT_EQ(second.beaconsWithoutTime, 0u);
}

TEST(ReadLog, GivesTheSameFramesWhateverTheChunkSize) {
    Bytes log = cat({{'n', 'o', 'i', 's', 'e'}, testing::syntheticLog(3, 4)});
    Bytes escaped = beacon;
    escaped[40] = FEND;
    escaped[41] = FESC;
    appendKiss(log, escaped);
    Bytes longFrame(frameHoldLimit + 70, 'x');
    longFrame[frameHoldLimit - 1] = FESC; // an escape across the held part's end
    longFrame[frameHoldLimit] = TFESC;
    longFrame[frameHoldLimit + 3] = FESC; // a bad one after it
    log.insert(log.end(), FEND);
    log.insert(log.end(), longFrame.begin(), longFrame.end());
    log.insert(log.end(), {FEND, 0x00, FESC, 0x41, FESC, TFEND, 'x'}); // unterminated, bad escape

    const auto run = [&](const ReadTuning& tuning) {
        DecodeState state;
        std::vector<Bytes> frames;
        const LogStats stats = decodeLogBytes(log, state, testing::collectFrames(frames), tuning);
        return std::pair(frames, stats);
    };
    const auto whole = run({log.size(), log.size(), 1});
    EXPECT_EQ(whole.first.size(), 3u * (2 * 4 + 1) + 3);
    EXPECT_EQ(whole.first[whole.first.size() - 2].size(), longFrame.size() - 1);
    EXPECT_EQ(whole.second.badEscapes, 2u);
    EXPECT_TRUE(whole.second.unterminatedLastFrame);
    for (std::size_t chunk = 1; chunk < 70; ++chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(run({chunk, log.size(), 1}), whole);
    }
}

TEST(ReadLog, KeepsWhereEachBeaconsTimeCameFrom) {
    DecodeState state;
    decodeLogBytes(kiss({beacon, textFrame("2016-09-08 10:11:12"), beacon,
                         testing::binaryTimeFrame(1'616'000'000'000), beacon}),
                   state);
    decodeLogBytes(kiss({beacon}), state); // carried over from the log before
    const TimeSource expected[] = {TimeSource::None, TimeSource::TextFrame, TimeSource::BinaryFrame,
                                   TimeSource::BinaryFrame};
    ASSERT_EQ(state.beacons.beaconCount(), 4);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(state.beacons.beacon(k).timeSource(), expected[k - 1]) << k;
    EXPECT_EQ(state.lastStampSource, TimeSource::BinaryFrame);
}

TEST(ReadLog, TellsBeaconsApartThatDifferOnlyOutsideTheStoredBytes) {
    Bytes other = beacon;
    other[20] ^= 1; // the information field, which the store does not keep
    DecodeState state;
    decodeLogBytes(kiss({beacon, other, beacon}), state);
    const auto check = [&](int k) {
        return state.beacons.beacon(k).frameCheck();
    };
    EXPECT_NE(check(1), check(2));
    EXPECT_EQ(check(1), check(3));
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{47}}) {
        Bytes changed = beacon;
        changed[at] ^= 1;
        EXPECT_NE(beaconFrameCheck(changed), beaconFrameCheck(beacon)) << at;
    }
}

TEST(ReadLog, FindsNoFalseBeaconInAnyPrefix) {
    const Bytes log = testing::syntheticLog(2, 3);
    DecodeState full;
    decodeLogBytes(log, full);
    ASSERT_EQ(full.beacons.beaconCount(), 6);
    for (std::size_t n = 0; n <= log.size(); ++n) {
        DecodeState state;
        decodeLogBytes(std::span(log).first(n), state);
        const int count = state.beacons.beaconCount();
        ASSERT_LE(count, full.beacons.beaconCount()) << n;
        for (int k = 1; k <= count; ++k)
            ASSERT_EQ(state.beacons.record(k).values, full.beacons.record(k).values) << n;
    }
}

/// The same last stamp and the same beacons, in the same order.
void expectSameBeacons(const DecodeState& state, const DecodeState& expected) {
    EXPECT_EQ(state.lastStamp, expected.lastStamp);
    ASSERT_EQ(state.beacons.beaconCount(), expected.beacons.beaconCount());
    for (int k = 1; k <= state.beacons.beaconCount(); ++k) {
        const BeaconRecord a = state.beacons.record(k), b = expected.beacons.record(k);
        ASSERT_EQ(std::tie(a.values, a.path, a.stamp), std::tie(b.values, b.path, b.stamp))
            << "position " << k;
    }
}

TEST(ReadLog, DecodingInPiecesSideBySideGivesTheSameStore) {
    // Beacons before any time, escapes, a binary time, a bad escape and no closing FEND.
    Bytes log = cat({{'n', 'o', 'i', 's', 'e', FEND}, beacon});
    appendKiss(log, beacon);
    Bytes escaped = beacon;
    escaped[40] = FEND;
    escaped[41] = FESC;
    const Bytes body = testing::syntheticLog(40, 6);
    log.insert(log.end(), body.begin(), body.end());
    appendKiss(log, escaped);
    appendKiss(log, testing::binaryTimeFrame(1'000'000'000'000));
    appendKiss(log, escaped);
    log.insert(log.end(), {FEND, 0x00, FESC, 0x41, FESC, TFEND, 'x'});

    const auto run = [&](const ReadTuning& tuning, const std::string& startStamp) {
        DecodeState state;
        state.lastStamp = startStamp;
        const LogStats stats = decodeLogBytes(log, state, {}, tuning);
        return std::pair(std::move(state), stats);
    };
    for (const std::string startStamp : {"", "2019-01-01 00:00:00", "not a time"}) {
        const auto [expected, expectedStats] = run({log.size(), log.size(), 1}, startStamp);
        ASSERT_EQ(expected.beacons.beaconCount(), 40 * 6 + 4);
        for (const ReadTuning tuning :
             {ReadTuning{1, 1, 3}, ReadTuning{7, 3, 2}, ReadTuning{64, 64, 8},
              ReadTuning{50, 1000, 3}, ReadTuning{100, log.size(), 8}, ReadTuning{3, 97, 1}}) {
            SCOPED_TRACE(::testing::Message()
                         << "start '" << startStamp << "', chunk " << tuning.chunkBytes << ", job "
                         << tuning.jobBytes << ", threads " << tuning.threads);
            const auto [state, stats] = run(tuning, startStamp);
            EXPECT_EQ(stats, expectedStats);
            expectSameBeacons(state, expected);
            ASSERT_EQ(state.beacons.beaconCount(), expected.beacons.beaconCount());
            for (int k = 1; k <= state.beacons.beaconCount(); ++k) {
                const auto x = state.beacons.beacon(k), y = expected.beacons.beacon(k);
                ASSERT_EQ(x.timeSource(), y.timeSource()) << k;
                ASSERT_EQ(x.frameCheck(), y.frameCheck()) << k;
            }

            // Without a store: the same counts, and the same beacons handed on in order.
            ScanState scan{.lastStamp = startStamp, .beaconCount = 5};
            RecordingSink sink;
            EXPECT_EQ(scanLogBytes(log, scan, &sink, {}, tuning), expectedStats);
            EXPECT_EQ(scan.lastStamp, expected.lastStamp);
            EXPECT_EQ(scan.beaconCount, 5 + expected.beacons.beaconCount());
            ASSERT_EQ(sink.delivered.size(),
                      static_cast<std::size_t>(expected.beacons.beaconCount()));
            for (int k = 1; k <= expected.beacons.beaconCount(); ++k) {
                const auto& [position, a] = sink.delivered[k - 1];
                const BeaconRecord b = expected.beacons.record(k);
                ASSERT_EQ(position, 5 + k);
                ASSERT_EQ(std::tie(a.values, a.path, a.stamp), std::tie(b.values, b.path, b.stamp))
                    << "position " << k;
            }
        }
    }
}

TEST(ReadLog, ClassifiesAFrameTooLongToHoldFromItsFirstBytes) {
    const std::size_t longer = 3 * frameHoldLimit;
    Bytes time = textFrame("2016-09-08 10:11:12");
    time.resize(longer, 'T');
    Bytes nearMiss(longer, 0x11);
    nearMiss[beaconMarkerPosition - 1] = beaconMarker;
    Bytes escapedTime = textFrame("2017-01-02 03:04:05");
    escapedTime.resize(longer, FEND); // escaped: twice as long as received
    struct Case {
        const char* what;
        Bytes frame;
        std::uint64_t textTimestamps, nearMisses;
        std::size_t stampLength; // of lastStamp after it, starting from "old"
    };
    const Case cases[] = {
        {"time", time, 1, 0, frameHoldLimit - 1},
        {"escaped time", escapedTime, 1, 0, stampLength + (frameHoldLimit - 1 - stampLength) / 2},
        {"near-miss", nearMiss, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeState state;
        state.lastStamp = "old";
        std::vector<Bytes> frames;
        const LogStats stats =
            decodeLogBytes(kiss({c.frame, beacon}), state, testing::collectFrames(frames));
        EXPECT_EQ(stats.frames, 2u);
        EXPECT_EQ(stats.textTimestamps, c.textTimestamps);
        EXPECT_EQ(stats.nearMisses, c.nearMisses);
        EXPECT_EQ(stats.otherFrames, c.nearMisses);
        EXPECT_EQ(state.lastStamp.size(), c.stampLength);
        EXPECT_EQ(state.beacons.stamp(1), state.lastStamp.substr(0, stampLength));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], c.frame) << "handed on whole, in pieces";
    }
}

/// Reads `log` through a pipe, as standard input is read: once, in order.
template <class Read> auto throughPipe(const Bytes& log, Read read) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    std::thread writer([&log, in = ends[1]] {
        std::size_t done = 0;
        while (done < log.size()) {
            const ssize_t n = ::write(in, log.data() + done, log.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in);
    });
    auto result = read("/proc/self/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    return result;
}

TEST(ReadLog, AStreamIsReadInJobsAsAFileIs) {
    // Noise longer than a job before the first FEND, a frame too long to hold across job ends,
    // escapes, a binary time, and no closing FEND; larger than a pipe holds.
    Bytes log(300, 'n');
    Bytes longFrame(3 * frameHoldLimit, 0x22);
    longFrame[100] = FEND;
    appendKiss(log, longFrame);
    Bytes escaped = beacon;
    escaped[40] = FEND;
    escaped[41] = FESC;
    for (int i = 0; i < 3; ++i) {
        const Bytes body = testing::syntheticLog(400, 5);
        log.insert(log.end(), body.begin(), body.end());
        appendKiss(log, escaped);
        appendKiss(log, longFrame);
        appendKiss(log, testing::binaryTimeFrame(1'000'000'000'000 + i));
    }
    log.insert(log.end(), {FEND, 0x00, FESC, 0x41, FESC, TFEND, 'x'});
    ASSERT_GT(log.size(), std::size_t{1} << 17);

    DecodeState expected;
    std::vector<Bytes> expectedFrames;
    const LogStats expectedStats = decodeLogBytes(
        log, expected, testing::collectFrames(expectedFrames), {log.size(), log.size(), 1});
    for (const ReadTuning tuning : {ReadTuning{7, 3, 1}, ReadTuning{64, 200, 4},
                                    ReadTuning{1000, 100, 4}, ReadTuning::defaults()}) {
        SCOPED_TRACE(::testing::Message()
                     << "chunk " << tuning.chunkBytes << ", job " << tuning.jobBytes);
        DecodeState state;
        const LogStats stats = throughPipe(
            log, [&](const std::string& path) { return readLogFile(path, state, {}, tuning); });
        EXPECT_EQ(stats, expectedStats);
        expectSameBeacons(state, expected);

        DecodeState observed;
        std::vector<Bytes> frames;
        EXPECT_EQ(throughPipe(log,
                              [&](const std::string& path) {
                                  return readLogFile(path, observed, testing::collectFrames(frames),
                                                     tuning);
                              }),
                  expectedStats);
        EXPECT_EQ(frames, expectedFrames);

        // Without a store, batch by batch, and never more than a job's beacons at once.
        ScanState scan;
        RecordingSink sink;
        EXPECT_EQ(throughPipe(log,
                              [&](const std::string& path) {
                                  return scanLogFile(path, scan, &sink, {}, tuning);
                              }),
                  expectedStats);
        ASSERT_EQ(sink.delivered.size(), static_cast<std::size_t>(expected.beacons.beaconCount()));
        for (int k = 1; k <= expected.beacons.beaconCount(); ++k) {
            const auto& [position, a] = sink.delivered[static_cast<std::size_t>(k - 1)];
            const BeaconRecord b = expected.beacons.record(k);
            ASSERT_EQ(position, k);
            ASSERT_EQ(std::tie(a.values, a.path, a.stamp), std::tie(b.values, b.path, b.stamp));
        }
        if (tuning.jobBytes < log.size()) {
            EXPECT_GT(sink.formatThreads.size(), 1u);
        }
    }

    // No FEND at all, over many jobs: every byte is one before the first FEND.
    const Bytes noise(500, 'n');
    DecodeState a, b;
    EXPECT_EQ(throughPipe(noise,
                          [&](const std::string& path) {
                              return readLogFile(path, a, {}, {16, 64, 1});
                          }),
              decodeLogBytes(noise, b));
}

TEST(ReadLog, OneThreadStartsNoWorker) {
    const Bytes log = testing::syntheticLog(50, 10);
    ScanState scan;
    RecordingSink sink;
    scanLogBytes(log, scan, &sink, {}, {64, 256, 1});
    ASSERT_GT(sink.formatThreads.size(), 1u);
    for (const std::thread::id id : sink.formatThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ReadTuning, TakesItsThreadsFromTheAffinityMask) {
    // In a child, so the test runner keeps its own cores.
    const int status = testing::exitStatusUnderMemoryLimit("one core", std::size_t{1} << 30, [] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return 2;
        return ReadTuning::defaults().threads == 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(FormatUtc, CoversTheCalendar) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00:00"},
        {999, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {951'782'400'000, "2000-02-29 00:00:00"},
        {1'709'251'199'000, "2024-02-29 23:59:59"},
        {253'402'300'799'000, "9999-12-31 23:59:59"},
        {-62'167'219'200'000, "0000-01-01 00:00:00"},
    };
    for (const auto& [millis, text] : cases) {
        SCOPED_TRACE(millis);
        EXPECT_EQ(formatUtc(millis), text);
    }
    EXPECT_FALSE(formatUtc(253'402'300'800'000).has_value());
    EXPECT_FALSE(formatUtc(-62'167'219'200'001).has_value());
}

TEST(SortLogPaths, IgnoresCaseAndBreaksTiesByBytesWhateverTheInputOrder) {
    const std::vector<std::string> sorted{"/logs/A.kss", "/logs/a.kss", "/logs/b.KSS",
                                          "/logs/b.kss", "/logs/c.kss"};
    std::vector<std::string> paths = sorted;
    std::sort(paths.begin(), paths.end());
    do {
        std::vector<std::string> order = paths;
        sortLogPaths(order);
        ASSERT_EQ(order, sorted) << ::testing::PrintToString(paths);
    } while (std::next_permutation(paths.begin(), paths.end()));
}

class ReadLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("vesk-read-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path m_dir;
};

TEST_F(ReadLogFile, RecordsWhichLogBroughtInWhichBeacons) {
    const Bytes two = kiss({beacon, beacon}), none = kiss({textFrame("2016-09-08 10:11:12")});
    const auto a = write("a.kss", two), empty = write("empty.kss", none),
               b = write("b.kss", kiss({beacon}));
    DecodeState state;
    for (const auto& path : {a, empty, b})
        readLogFile(path, state);
    const auto& logs = state.beacons.logs();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].path, a.string());
    EXPECT_EQ(std::pair(logs[0].first, logs[0].count), std::pair(1, 2));
    EXPECT_EQ(std::pair(logs[1].first, logs[1].count), std::pair(3, 0));
    EXPECT_EQ(std::pair(logs[2].first, logs[2].count), std::pair(3, 1));
    const int expected[] = {-1, 0, 0, 2, -1};
    for (int position = 0; position <= 4; ++position)
        EXPECT_EQ(state.beacons.logIndex(position), expected[position]) << position;
    state.beacons.clear();
    EXPECT_TRUE(state.beacons.logs().empty());
}

TEST_F(ReadLogFile, ReadsAcrossBlocks) {
    const Bytes log = testing::syntheticLog(800, 60);
    DecodeState fromFile, fromMemory;
    const LogStats a = readLogFile(write("big.kss", log), fromFile, {}, {10'007, 100'003, 3});
    const LogStats b = decodeLogBytes(log, fromMemory, {}, {log.size(), log.size(), 1});
    EXPECT_EQ(fromFile.beacons.beaconCount(), 800 * 60);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(fromFile.lastStamp, fromMemory.lastStamp);
    for (const int k : {1, 21'846, 48'000})
        EXPECT_EQ(fromFile.beacons.record(k).values, fromMemory.beacons.record(k).values);
}

TEST_F(ReadLogFile, NamesThePathAndTheReasonWhenItCannotOpen) {
    DecodeState state;
    state.lastStamp = "kept";
    for (const auto& path : {m_dir / "missing.kss", m_dir}) {
        SCOPED_TRACE(path.string());
        try {
            readLogFile(path, state);
            ADD_FAILURE() << "no error";
        } catch (const LogReadError& e) {
            EXPECT_EQ(e.path(), path.string());
            EXPECT_FALSE(e.reason().empty());
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
        }
    }
    EXPECT_EQ(state.beacons.beaconCount(), 0);
    EXPECT_EQ(state.lastStamp, "kept");
}

TEST_F(ReadLogFile, RunningOutOfMemoryIsAReadErrorAndLeavesTheStateAsItWas) {
    if (!testing::memoryLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    const auto path = write("some.kss", testing::syntheticLog(20, 10));
    const auto other = write("other.kss", testing::syntheticLog(20, 10));
    const int status = testing::exitStatusUnderMemoryLimit("read", std::size_t{2} << 20, [&] {
        // Alone, and through a list that decodes both logs ahead: the store's first block
        // alone is larger than the room left.
        for (const bool listed : {false, true}) {
            DecodeState state;
            state.lastStamp = "kept";
            try {
                if (listed)
                    LogListReader({path, other}, {1024, 1024, 4}).read(0, state);
                else
                    readLogFile(path, state);
                return 3;
            } catch (const LogReadError& e) {
                const bool asItWas = state.beacons.beaconCount() == 0 && state.lastStamp == "kept";
                if (!e.outOfMemory() || e.reason() != "out of memory" || !asItWas)
                    return listed ? 2 : 1;
            }
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ReadLogFile, AListReadsAsItsLogsOneByOne) {
    const Bytes timed = kiss({beacon, textFrame("2016-09-08 10:11:12"), beacon});
    const Bytes untimed = kiss({beacon, beacon});
    const Bytes binaryTimed = kiss({testing::binaryTimeFrame(1'000'000'000'000), beacon});
    const Bytes noFend = {'x', 'y'};
    Bytes unterminated = kiss({beacon});
    unterminated.insert(unterminated.end(), beacon.begin(), beacon.end()); // no closing FEND
    const Bytes large = testing::syntheticLog(30, 5); // more than one job of the tunings below
    const std::filesystem::path directory = m_dir / "dir.kss", missing = m_dir / "missing.kss";
    std::filesystem::create_directories(directory);
    const struct {
        const char* name;
        std::vector<std::filesystem::path> logs;
    } cases[] = {
        {"untimed logs carry the stamp on",
         {write("a", timed), write("b", untimed), write("c", untimed), write("d", binaryTimed),
          write("e", untimed)}},
        {"an unreadable log in the middle",
         {write("f", timed), directory, write("g", untimed), missing, write("h", untimed)}},
        {"logs without FEND or closing FEND",
         {write("i", noFend), write("j", unterminated), write("k", untimed), write("l", noFend)}},
        {"small and large logs mixed",
         {write("m", untimed), write("n", large), write("o", timed), write("p", large),
          write("q", untimed), write("r", {})}},
    };
    struct Outcome {
        std::optional<LogStats> stats;
        std::string error;
    };
    const auto readAll = [](DecodeState& state, const std::vector<std::size_t>& order,
                            const auto& readOne) {
        std::vector<Outcome> outcomes;
        for (const std::size_t index : order) {
            try {
                outcomes.push_back({readOne(index, state), {}});
            } catch (const LogReadError& e) {
                outcomes.push_back({std::nullopt, e.what()});
            }
        }
        return outcomes;
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> forward(c.logs.size());
        for (std::size_t i = 0; i < forward.size(); ++i)
            forward[i] = i;
        const std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
        for (const auto& order : {forward, backward}) {
            for (const std::string startStamp : {"", "2019-01-01 00:00:00"}) {
                DecodeState expected;
                expected.lastStamp = startStamp;
                const std::vector<Outcome> expectedOutcomes =
                    readAll(expected, order, [&](std::size_t index, DecodeState& state) {
                        return readLogFile(c.logs[index], state);
                    });
                for (const ReadTuning tuning : {ReadTuning{64, 1000, 3}, ReadTuning{7, 100'000, 8},
                                                ReadTuning{64, 1000, 1}, ReadTuning::defaults()}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.name << ", " << (order == forward ? "forward" : "backward")
                                 << ", start '" << startStamp << "', chunk " << tuning.chunkBytes
                                 << ", job " << tuning.jobBytes << ", threads " << tuning.threads);
                    DecodeState state;
                    state.lastStamp = startStamp;
                    LogListReader list(c.logs, tuning);
                    const std::vector<Outcome> outcomes =
                        readAll(state, order, [&](std::size_t index, DecodeState& into) {
                            return list.read(index, into);
                        });
                    ASSERT_EQ(outcomes.size(), expectedOutcomes.size());
                    for (std::size_t i = 0; i < outcomes.size(); ++i) {
                        EXPECT_EQ(outcomes[i].stats, expectedOutcomes[i].stats) << "log " << i;
                        EXPECT_EQ(outcomes[i].error, expectedOutcomes[i].error) << "log " << i;
                    }
                    EXPECT_EQ(state.lastStamp, expected.lastStamp);
                    EXPECT_EQ(state.lastStampSource, expected.lastStampSource);
                    ASSERT_EQ(state.beacons.beaconCount(), expected.beacons.beaconCount());
                    for (int k = 1; k <= state.beacons.beaconCount(); ++k) {
                        const BeaconRecord a = state.beacons.record(k),
                                           b = expected.beacons.record(k);
                        ASSERT_EQ(std::tie(a.values, a.path, a.stamp),
                                  std::tie(b.values, b.path, b.stamp))
                            << "position " << k;
                        const auto x = state.beacons.beacon(k), y = expected.beacons.beacon(k);
                        ASSERT_EQ(x.timeSource(), y.timeSource()) << k;
                        ASSERT_EQ(x.frameCheck(), y.frameCheck()) << k;
                    }
                    const auto &logs = state.beacons.logs(),
                               &expectedLogs = expected.beacons.logs();
                    ASSERT_EQ(logs.size(), expectedLogs.size());
                    for (std::size_t i = 0; i < logs.size(); ++i)
                        EXPECT_EQ(std::tie(logs[i].path, logs[i].first, logs[i].count),
                                  std::tie(expectedLogs[i].path, expectedLogs[i].first,
                                           expectedLogs[i].count));
                }
            }
        }
    }
}

TEST(RealCaptures, ReadWithoutFaultAndHoldNoBeacon) {
    const std::filesystem::path root = VESK_REAL_TESTDATA;
    if (!std::filesystem::is_directory(root))
        GTEST_SKIP() << "no real captures at " << root;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".kss")
            continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        DecodeState state;
        const LogStats stats = readLogFile(entry.path(), state);
        EXPECT_EQ(state.beacons.beaconCount(), 0);
        EXPECT_GT(stats.frames, 0u);
    }
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace vesk
