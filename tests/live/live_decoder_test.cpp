#include "frame_recorder.h"
#include "kiss_writer.h"
#include "live_decoder.h"
#include "live_test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::clockMillis;
using testing::kissLog;
using testing::TempFolder;
using testing::textFrame;

const std::string clockStamp = "2023-11-14 22:13:20";

const Bytes beacon = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});
// An AX.25 frame that is no beacon.
const Bytes otherData = {0x00, 0x82, 0xa0, 0xa4, 0xa6, 0x40, 0x40, 0x60, 0x03, 0xf0, 'h', 'i'};
const Bytes command = {0x06, 0x20}; // TXtail, never data

struct Received {
    std::vector<std::string> stamps;
    std::vector<ReceivedFrame> frames; // spans copied below
    std::vector<Bytes> frameBytes;
};

Received decode(const Bytes& stream, TimeRule rule = TimeRule::Live, std::size_t piece = 0) {
    Received r;
    LiveDecoder decoder([] { return clockMillis; }, {[&](const ReceivedFrame& f) {
                                                         r.frames.push_back(f);
                                                         r.frameBytes.emplace_back(f.frame.begin(),
                                                                                   f.frame.end());
                                                     },
                                                     [&](const StoredBeacon& b) {
                                                         r.stamps.push_back(b.stamp.text().str());
                                                     }});
    decoder.setTimeRule(rule);
    if (piece == 0) {
        decoder.feed(stream);
    } else {
        for (std::size_t i = 0; i < stream.size(); i += piece)
            decoder.feed(std::span(stream).subspan(i, std::min(piece, stream.size() - i)));
    }
    return r;
}

TEST(LiveDecoder, DatesEachBeaconByTheTimeFrameJustBeforeItOrByTheClock) {
    const Bytes port1 = beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9}, "CQ", "AB1CDE", 0x10);
    const Bytes notData = beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9}, "CQ", "AB1CDE", 0x01);
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> stamps;
        std::vector<bool> clockTime; // per recorded frame
    };
    const Case cases[] = {
        {"alone: the clock", kissLog({beacon}), {clockStamp}, {true}},
        {"after a text time",
         kissLog({textFrame("2016-09-08 10:11:12"), beacon}),
         {"2016-09-08 10:11:12"},
         {false, false}},
        {"after a binary time",
         kissLog({binaryTimeFrame(1'473'329'472'000), beacon}),
         {"2016-09-08 10:11:12"},
         {false, false}},
        {"a time dates one frame only",
         kissLog({textFrame("2016-09-08 10:11:12"), beacon, beacon}),
         {"2016-09-08 10:11:12", clockStamp},
         {false, false, true}},
        {"another data frame in between",
         kissLog({textFrame("2016-09-08 10:11:12"), otherData, beacon}),
         {clockStamp},
         {false, false, true}},
        {"a command frame in between",
         kissLog({textFrame("2016-09-08 10:11:12"), command, beacon}),
         {clockStamp},
         {false, false, true}},
        {"a later year is a time too",
         kissLog({textFrame("2031-01-02 03:04:05"), beacon}),
         {"2031-01-02 03:04:05"},
         {false, false}},
        {"the last of two times",
         kissLog({textFrame("2016-09-08 10:11:12"), textFrame("2016-09-08 10:11:13"), beacon}),
         {"2016-09-08 10:11:13"},
         {false, false, false}},
        {"data frame of port 1", kissLog({port1}), {clockStamp}, {true}},
        // One classifier for logs and live input: a beacon whatever its command byte.
        {"beacon shape with another command byte", kissLog({notData}), {clockStamp}, {true}},
        {"empty keep-alive frames are nothing", Bytes{FEND, FEND, FEND, 0x00, FEND}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(piece);
            const Received r = decode(c.stream, TimeRule::Live, piece);
            EXPECT_EQ(r.stamps, c.stamps);
            std::vector<bool> clockTime;
            for (const ReceivedFrame& f : r.frames)
                clockTime.push_back(f.clockTime);
            EXPECT_EQ(clockTime, c.clockTime);
        }
    }
}

TEST(LiveDecoder, AFrameTooLongForAnyKnownFrameIsDroppedNotHeld) {
    // A server or log sending bytes without end between two FENDs must not cost memory without
    // end; no beacon is that long, and a time frame is known by its first bytes.
    const Bytes overlong(frameHoldLimit * 4, 0x00);
    const Bytes stream = kissLog({textFrame("2016-09-08 10:11:12"), overlong, beacon, beacon});
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        const Received r = decode(stream, TimeRule::Live, piece);
        // The overlong frame breaks the time frame's link to the beacon after it.
        EXPECT_EQ(r.stamps, (std::vector<std::string>{clockStamp, clockStamp}));
        for (const Bytes& f : r.frameBytes)
            EXPECT_LE(f.size(), frameHoldLimit);
        EXPECT_EQ(r.frameBytes.size(), 3u); // the time frame and the two beacons
    }
}

TEST(LiveDecoder, ReadsALogWrittenBeforeItCameAsTheLogReaderDoes) {
    Bytes longTime = textFrame("2017-01-02 03:04:05");
    longTime.resize(frameHoldLimit * 2, 'x');
    const Bytes stream = kissLog(
        {beacon, textFrame("2016-09-08 10:11:12"), beacon, otherData, beacon, longTime, beacon});
    const Received r = decode(stream, TimeRule::Log);
    DecodeState state;
    testing::decodeLogBytes(stream, state);
    ASSERT_EQ(r.stamps.size(), 4u);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(r.stamps[k - 1], state.beacons.stamp(k).str());
    EXPECT_EQ(r.stamps[3], "2017-01-02 03:04:05") << "a time frame too long to hold";
    for (const ReceivedFrame& f : r.frames)
        EXPECT_FALSE(f.clockTime);
}

/// Decodes `stream` live with a recorder behind it; the clock ticks a second a frame.
struct RecordedRun {
    std::vector<std::string> stamps;
    std::vector<TimeSource> sources;
    DecodeState live; // the beacons as a live session stores them
    std::vector<int> beaconsInFileWhenShown;
};

RecordedRun recordLive(const Bytes& stream, FrameRecorder& recorder, std::int64_t start,
                       std::int64_t tick = 1000) {
    RecordedRun run;
    std::int64_t now = start;
    LiveDecoder decoder([&] { return now += tick; },
                        {[&](const ReceivedFrame& f) { recorder.record(f); },
                         [&](const StoredBeacon& b) {
                             run.stamps.push_back(b.stamp.text().str());
                             run.sources.push_back(b.timeSource);
                             run.live.beacons.append(b);
                             DecodeState state;
                             readLogFile(recorder.path(), state);
                             run.beaconsInFileWhenShown.push_back(state.beacons.beaconCount());
                         }});
    for (std::size_t i = 0; i < stream.size(); i += 5)
        decoder.feed(std::span(stream).subspan(i, std::min<std::size_t>(5, stream.size() - i)));
    return run;
}

TEST(FrameRecorder, ARecordingReadBackGivesTheBeaconsAndTimesShownLive) {
    const TempFolder folder;
    const auto file = folder.path() / "live.kss";
    { std::ofstream(file, std::ios::binary) << "earlier bytes, kept"; }
    FrameRecorder recorder = FrameRecorder::toFile(file);
    Bytes escaped = beacon;
    escaped[20] = FEND;
    escaped[21] = FESC;
    const Bytes stream = kissLog({beacon, textFrame("2016-09-08 10:11:12"), escaped, beacon,
                                  otherData, command, binaryTimeFrame(1'473'329'473'000), beacon});
    const RecordedRun run = recordLive(stream, recorder, clockMillis);
    ASSERT_TRUE(recorder.ok()) << recorder.state();
    ASSERT_EQ(run.stamps.size(), 4u);
    EXPECT_EQ(run.stamps[1], "2016-09-08 10:11:12");
    EXPECT_EQ(run.stamps[3], "2016-09-08 10:11:13");
    // Each beacon was in the file, whole, before it was shown.
    EXPECT_EQ(run.beaconsInFileWhenShown, (std::vector<int>{1, 2, 3, 4}));

    DecodeState state;
    readLogFile(file, state);
    ASSERT_EQ(state.beacons.beaconCount(), 4);
    const DecodeState& live = run.live;
    ASSERT_EQ(live.beacons.beaconCount(), 4);
    // Dated by the clock, by the text time frame before it, by the clock, by a binary one.
    const std::vector<TimeSource> sources = {TimeSource::LiveClock, TimeSource::TextFrame,
                                             TimeSource::LiveClock, TimeSource::BinaryFrame};
    EXPECT_EQ(run.sources, sources);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(live.beacons.beacon(k).timeSource(), sources[static_cast<std::size_t>(k - 1)])
            << k;
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(state.beacons.stamp(k).str(), run.stamps[k - 1]);
        EXPECT_EQ(live.beacons.stamp(k).str(), run.stamps[k - 1]);
        EXPECT_EQ(state.beacons.record(k).values, live.beacons.record(k).values);
        EXPECT_EQ(state.beacons.path(k), live.beacons.path(k));
    }
    const std::string kept = "earlier bytes, kept";
    const Bytes bytes = testing::readBytes(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + kept.size()), kept);
}

TEST(FrameRecorder, WritesOneFileAUtcDayAndKeepsATimeWithItsFrame) {
    const TempFolder folder;
    FrameRecorder recorder = FrameRecorder::daily(folder.path() / "data");
    const std::int64_t beforeMidnight = 1'700'006'397'000; // 2023-11-14 23:59:57 UTC
    // Frames at :58, :59 and 00:00: the time received at :59 dates the beacon received after
    // midnight, which stays beside it in the first day's file.
    recordLive(kissLog({beacon, textFrame("2023-11-14 23:59:59"), beacon}), recorder,
               beforeMidnight);
    recordLive(kissLog({beacon}), recorder, beforeMidnight + 3000);
    DecodeState first, second;
    readLogFile(folder.path() / "data" / "vesk-2023-11-14.kss", first);
    readLogFile(folder.path() / "data" / "vesk-2023-11-15.kss", second);
    ASSERT_EQ(first.beacons.beaconCount(), 2);
    EXPECT_EQ(first.beacons.stamp(1), "2023-11-14 23:59:58");
    EXPECT_EQ(first.beacons.stamp(2), "2023-11-14 23:59:59");
    ASSERT_EQ(second.beacons.beaconCount(), 1);
    EXPECT_EQ(second.beacons.stamp(1), "2023-11-15 00:00:01");
}

TEST(FrameRecorder, AFailingRecordingIsReportedAndDecodingGoesOn) {
    const TempFolder folder;
    const auto file = folder.path() / "missing" / "live.kss";
    FrameRecorder recorder = FrameRecorder::toFile(file);
    const RecordedRun run = [&] {
        RecordedRun r;
        LiveDecoder decoder([] { return clockMillis; },
                            {[&](const ReceivedFrame& f) { recorder.record(f); },
                             [&](const StoredBeacon& b) {
                                 r.stamps.push_back(b.stamp.text().str());
                             }});
        decoder.feed(kissLog({beacon, beacon}));
        return r;
    }();
    EXPECT_EQ(run.stamps.size(), 2u);
    EXPECT_FALSE(recorder.ok());
    EXPECT_EQ(recorder.state(), "cannot record to " + file.string() +
                                    ": No such file or directory, 2 beacons not recorded");
    // Once it can be written, recording goes on by itself; the loss is still told.
    std::filesystem::create_directory(folder.path() / "missing");
    recorder.record({beacon, FrameKind::Beacon, clockMillis, true, false});
    EXPECT_TRUE(recorder.ok());
    EXPECT_EQ(recorder.framesWritten(), 1u);
    EXPECT_EQ(recorder.framesLost(), 2u);
    EXPECT_EQ(recorder.lossText(), "2 beacons not recorded: No such file or directory");
}

TEST(FrameRecorder, RecordsOnlyIntoARegularFile) {
    // Opening a FIFO without a reader would block decoding for good; one with a reader, or a
    // device, takes frames that nobody can read back as a log.
    const TempFolder folder;
    const auto fifo = folder.path() / "pipe.kss";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // so that an open returns
    ASSERT_GE(reader, 0);
    std::filesystem::create_directory(folder.path() / "folder.kss");
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* reason;
    } cases[] = {
        {"a FIFO", fifo, "not a regular file"},
        {"a link to a FIFO", folder.path() / "link.kss", "not a regular file"},
        {"a folder", folder.path() / "folder.kss", "Is a directory"},
    };
    std::filesystem::create_symlink(fifo, folder.path() / "link.kss");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRecorder recorder = FrameRecorder::toFile(c.file);
        recorder.record({beacon, FrameKind::Beacon, clockMillis, true, false});
        EXPECT_FALSE(recorder.ok());
        EXPECT_EQ(recorder.state(), "cannot record to " + c.file.string() + ": " + c.reason +
                                        ", 1 beacon not recorded");
        EXPECT_EQ(recorder.framesWritten(), 0u);
    }
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "a frame went into the FIFO";
    ::close(reader);
}

TEST(FrameRecorder, NamesDailyFilesByTheUtcDate) {
    EXPECT_EQ(dailyRecordingName(clockMillis), "vesk-2023-11-14.kss");
    EXPECT_EQ(dailyRecordingName(0), "vesk-1970-01-01.kss");
}

} // namespace
} // namespace vesk
