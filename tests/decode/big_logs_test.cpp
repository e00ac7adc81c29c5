// Logs large enough for the reader to cut into pieces and read them side by side, with frames
// placed exactly across the pieces' boundaries, read as files against the reference reader.

#include "kiss_writer.h"
#include "log_reader.h"
#include "reference_compare.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <thread>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::ReferenceLog;
using testing::textFrame;

/// The size of the pieces the reader cuts a regular file into (log_reader.cpp).
constexpr std::size_t pieceBytes = std::size_t{2} << 20;

/// Builds a log with frames at the offsets it is told.
class Builder {
public:
    Bytes log;

    /// Passes of time frames and beacons, then FENDs (empty frames), up to exactly `offset`.
    Builder& fillTo(std::size_t offset) {
        EXPECT_LE(log.size(), offset);
        for (;;) {
            const Bytes pass = testing::syntheticLog(1, 20, m_seed++);
            if (log.size() + pass.size() > offset)
                break;
            log.insert(log.end(), pass.begin(), pass.end());
        }
        log.resize(offset, FEND);
        return *this;
    }
    /// The frame, escaped and between FENDs, its `at`th byte as written at `offset`.
    Builder& frameAt(std::size_t offset, const Bytes& frame, std::size_t at = 0) {
        Bytes written;
        appendKiss(written, frame);
        EXPECT_LE(at, offset);
        fillTo(offset - at);
        return raw(written);
    }
    Builder& frame(const Bytes& frame) {
        appendKiss(log, frame);
        return *this;
    }
    Builder& raw(const Bytes& bytes) {
        log.insert(log.end(), bytes.begin(), bytes.end());
        return *this;
    }

private:
    std::uint32_t m_seed = 1;
};

/// Where in `frame`, escaped and between FENDs, the first `byte` is written.
std::size_t writtenAt(const Bytes& frame, std::uint8_t byte) {
    Bytes written;
    appendKiss(written, frame);
    return static_cast<std::size_t>(std::find(written.begin() + 1, written.end(), byte) -
                                    written.begin());
}

Bytes sized(Bytes frame, std::size_t size, std::uint8_t fill) {
    frame.resize(size, fill);
    return frame;
}

struct BigLog {
    std::string name;
    Bytes bytes;
    std::filesystem::path path;
    ReferenceLog reference;
};

/// Escapes, FENDs, time frames and long frames across the boundaries of the pieces.
Bytes acrossBoundaries() {
    constexpr std::size_t b = pieceBytes;
    const Bytes escaped = beaconFrame({1, FEND, 3, 4, FESC, 6, 7, 8, 9});
    Builder log;
    // An escape cut by the first boundary: FESC before it, TFEND after it.
    log.frameAt(b - 1, escaped, writtenAt(escaped, FESC));
    // A time frame ends just before the second boundary; its beacon's FEND is on it.
    Bytes time;
    appendKiss(time, textFrame("2022-02-02 02:02:02"));
    log.fillTo(2 * b - time.size()).raw(time).frame(escaped);
    // A time frame longer than a read block across the third, its beacon after it.
    log.frameAt(3 * b - 100'000, sized(textFrame("2023-03-03 03:03:03"), 300'000, 'x'))
        .frame(escaped);
    // A FESC last in its frame before the fourth, its closing FEND on it.
    log.fillTo(4 * b - 3).raw({0x00, 'x', FESC, FEND}).frame(escaped);
    // Beacons straddling the boundaries of blocks and pieces alike on the way, and a last
    // beacon without its closing FEND.
    log.fillTo(4 * b + b / 2).raw({FEND}).raw(escaped);
    const Bytes& bytes = log.log;
    EXPECT_EQ(bytes[b - 1], FESC);
    EXPECT_EQ(bytes[b], TFEND);
    EXPECT_EQ(bytes[2 * b - 1], FEND);
    EXPECT_EQ(bytes[2 * b], FEND);
    EXPECT_NE(bytes[2 * b + 1], FEND);
    EXPECT_EQ(bytes[3 * b], 'x');
    EXPECT_EQ(bytes[4 * b - 1], FESC);
    EXPECT_EQ(bytes[4 * b], FEND);
    return bytes;
}

/// A frame without FEND from before the first boundary to after the second: the second piece
/// holds no FEND at all.
Bytes framesWiderThanAPiece() {
    Bytes wide = sized(textFrame("2024-04-04 04:04:04"), pieceBytes + 300'000, 'w');
    for (std::size_t i = 100; i < wide.size(); i += 100'000)
        wide[i] = FEND; // escaped
    Builder log;
    log.frameAt(pieceBytes - 100'000, wide).frame(beaconFrame({7, 7, 7, 7, 7, 7, 7, 7, 7}));
    log.fillTo(2 * pieceBytes + pieceBytes / 2);
    return log.log;
}

/// Noise without FEND over more than a piece, then frames.
Bytes lateFirstFend() {
    Builder log;
    log.raw(Bytes(pieceBytes + pieceBytes / 4, 'n'));
    log.frame(beaconFrame({1, 1, 1, 1, 1, 1, 1, 1, 1})).fillTo(2 * pieceBytes + 1000);
    return log.log;
}

/// The big logs, made and written once a test process.
const std::vector<BigLog>& bigLogs() {
    static const testing::TempFolder folder;
    static const std::vector<BigLog> logs = [] {
        std::vector<BigLog> out;
        const auto add = [&out](std::string name, Bytes bytes) {
            const std::filesystem::path path = folder.write(name, bytes);
            ReferenceLog reference = testing::referenceRead(bytes);
            out.push_back({std::move(name), std::move(bytes), path, std::move(reference)});
        };
        add("across-boundaries.kss", acrossBoundaries());
        add("wider-than-a-piece.kss", framesWiderThanAPiece());
        Bytes noFend(pieceBytes * 5 / 2, 'n');
        for (std::size_t i = 0; i < noFend.size(); i += 1000)
            noFend[i] = FESC;
        add("no-fend.kss", std::move(noFend));
        add("late-first-fend.kss", lateFirstFend());
        return out;
    }();
    return logs;
}

TEST(ReadInPieces, ReadsEachLogAsTheReferenceDoes) {
    for (const BigLog& log : bigLogs()) {
        SCOPED_TRACE(log.name);
        ASSERT_GT(log.bytes.size(), pieceBytes);
        DecodeState state;
        const LogStats stats = readLogFile(log.path, state);
        EXPECT_EQ(testing::readDifference(state, 1, stats, log.reference), "");
        ASSERT_EQ(state.beacons.logs().size(), 1u);
        EXPECT_EQ(state.beacons.logs()[0].count, state.beacons.beaconCount());
    }
    EXPECT_GT(bigLogs()[0].reference.beacons.size(), 50'000u);
}

TEST(ReadInPieces, ReadsAListCarryingTheTimeAndSkippingWhatCannotBeRead) {
    const testing::TempFolder folder;
    const Bytes untimed = testing::kissLog({beaconFrame({2, 2, 2, 2, 2, 2, 2, 2, 2})});
    std::vector<std::filesystem::path> paths;
    std::vector<const Bytes*> contents; // null for a log that cannot be read
    const auto add = [&](const std::filesystem::path& path, const Bytes* bytes) {
        paths.push_back(path);
        contents.push_back(bytes);
    };
    add(folder.write("untimed-first.kss", untimed), &untimed);
    for (const BigLog& log : bigLogs()) {
        add(log.path, &log.bytes);
        add(folder.write("untimed-after-" + log.name, untimed), &untimed);
    }
    add(folder.path() / "missing.kss", nullptr);
    add(folder.write("untimed-last.kss", untimed), &untimed);
    add(folder.path(), nullptr);

    std::atomic<std::uint64_t> bytesRead = 0;
    std::vector<int> appended;
    const std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    ReadOptions options;
    options.bytesRead = &bytesRead;
    options.onAppended = [&](int count) {
        appended.push_back(count);
        otherThread = otherThread || std::this_thread::get_id() != caller;
    };
    DecodeState state;
    const std::vector<LogOutcome> outcomes = readLogFiles(paths, state, options);

    ASSERT_EQ(outcomes.size(), paths.size());
    ReferenceLog carried;
    std::uint64_t size = 0;
    int position = 1;
    std::size_t logIndex = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].string());
        if (!contents[i]) {
            ASSERT_TRUE(outcomes[i].error);
            EXPECT_EQ(outcomes[i].error->path(), paths[i].string());
            EXPECT_FALSE(outcomes[i].error->outOfMemory());
            continue;
        }
        ASSERT_TRUE(outcomes[i].stats);
        carried = testing::referenceRead(*contents[i], &carried);
        const int count = static_cast<int>(carried.beacons.size());
        EXPECT_EQ(testing::beaconDifference(testing::storedBeacons(state.beacons, position, count),
                                            carried.beacons),
                  "");
        EXPECT_EQ(testing::statsDifference(*outcomes[i].stats, carried), "");
        const LogRange& range = state.beacons.logs().at(logIndex++);
        EXPECT_EQ(range.path, paths[i].string());
        EXPECT_EQ(range.first, position);
        EXPECT_EQ(range.count, static_cast<int>(carried.beacons.size()));
        position += range.count;
        size += contents[i]->size();
    }
    EXPECT_EQ(state.beacons.beaconCount(), position - 1);
    EXPECT_EQ(state.beacons.logs().size(), logIndex);
    EXPECT_EQ(testing::carriedDifference(state, carried), "");
    EXPECT_EQ(bytesRead, size) << "every byte counted once";
    EXPECT_FALSE(otherThread);
    ASSERT_FALSE(appended.empty());
    EXPECT_TRUE(std::is_sorted(appended.begin(), appended.end()));
    EXPECT_EQ(appended.back(), state.beacons.beaconCount());
}

TEST(ReadInPieces, AnObserverSeesEveryFrameWholeInFileOrder) {
    for (const BigLog* bigLog : {&bigLogs()[0], &bigLogs()[1]}) {
        const BigLog& log = *bigLog;
        SCOPED_TRACE(log.name);
        std::vector<Bytes> frames;
        ReadOptions options;
        const std::thread::id caller = std::this_thread::get_id();
        bool otherThread = false;
        options.onFrame = [&](const KissFrame& f) {
            otherThread = otherThread || std::this_thread::get_id() != caller;
            EXPECT_TRUE(f.whole());
            frames.emplace_back(f.bytes.begin(), f.bytes.end());
        };
        DecodeState state;
        const LogStats stats = readLogFile(log.path, state, options);
        EXPECT_EQ(testing::readDifference(state, 1, stats, log.reference), "");
        EXPECT_TRUE(frames == log.reference.frames);
        EXPECT_FALSE(otherThread);
    }
}

TEST(ReadInPieces, AStopRequestEndsTheReadAndTakesBackTheLogUnderWay) {
    const testing::TempFolder folder;
    const Bytes first = testing::kissLog(
        {textFrame("2016-09-08 10:11:12"), beaconFrame({3, 3, 3, 3, 3, 3, 3, 3, 3})});
    const std::vector<std::filesystem::path> paths = {folder.write("first.kss", first),
                                                      bigLogs()[0].path, bigLogs()[1].path};
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "asked before the read" : "asked during the big log");
        std::stop_source stop;
        if (before)
            stop.request_stop();
        ReadOptions options;
        options.stop = stop.get_token();
        options.onAppended = [&stop](int count) {
            if (count > 1)
                stop.request_stop();
        };
        DecodeState state;
        EXPECT_THROW(readLogFiles(paths, state, options), ReadCancelled);
        const ReferenceLog expected = testing::referenceRead(first);
        if (before) {
            EXPECT_EQ(state.beacons.beaconCount(), 0);
            EXPECT_TRUE(state.lastStamp.empty());
            EXPECT_TRUE(state.beacons.logs().empty());
        } else {
            EXPECT_EQ(
                testing::beaconDifference(testing::storedBeacons(state.beacons), expected.beacons),
                "");
            EXPECT_EQ(testing::carriedDifference(state, expected), "");
            ASSERT_EQ(state.beacons.logs().size(), 1u);
            EXPECT_EQ(state.beacons.logs()[0].path, paths[0].string());
        }
    }
}

} // namespace
} // namespace vesk
