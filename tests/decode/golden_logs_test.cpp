// The golden logs of tests/data/kiss (also the fuzzer's seeds), each showing one rule of
// reading, and the real captures where they are at hand: read as files and cut live, against
// the reference reader.

#include "kiss_writer.h"
#include "live_decoder.h"
#include "log_reader.h"
#include "reference_compare.h"
#include "temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace vesk {
namespace {

using testing::Bytes;
using testing::readBytes;
using testing::ReferenceLog;

const std::filesystem::path goldenFolder = VESK_GOLDEN_FRAMES;
const std::filesystem::path realFolder = VESK_REAL_TESTDATA;

/// What a golden log shows, read as a file.
struct Golden {
    const char* file;
    std::vector<std::string> stamps; // of its beacons
    std::uint64_t badEscapes = 0, nearMisses = 0, bytesBeforeFirstFend = 0;
    bool unterminated = false;
};

const Golden goldens[] = {
    {"escapes.kss", {"2021-03-01 00:00:10"}, 2},
    {"shared-fends.kss", {"2021-03-01 00:00:20", "2021-03-01 00:00:20"}},
    {"noise-before-first-fend.kss", {"", "2021-03-01 00:00:30"}, 0, 0, 20},
    {"unterminated.kss", {"2021-03-01 00:00:40", "2021-03-01 00:00:40"}, 0, 0, 0, true},
    // A binary time after year 9999 is no time frame: the time before it goes on.
    {"binary-time.kss", {"2021-03-01 00:00:50", "2021-03-01 00:00:50", "1969-12-31 23:59:59"}},
    {"long-time-frame.kss", {"2021-03-01 00:01:00"}},
    {"near-miss.kss", {"2021-03-01 00:01:10"}, 0, 3},
    {"beacon-command-byte.kss", std::vector<std::string>(4, "2021-03-01 00:01:20")},
    {"leap-second.kss", {"2016-12-31 23:59:59", "2016-12-31 23:59:60", "2017-01-01 00:00:00"}},
    // Time frames by their form that name no time, and a T separator: no time frame.
    {"stamp-of-no-time.kss", {"2021-03-01 24:00:00", "2021-02-29 12:00:00", "2021-02-29 12:00:00"}},
};

std::vector<std::filesystem::path> logsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".kss")
            logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}

/// Reads the log as a file, observed and not, and cuts it live dating as the log reader does
/// (fed in pieces of 1, 7 and 64 bytes), each against the reference.
void expectReadAsTheReferenceDoes(const std::filesystem::path& path) {
    const ReferenceLog expected = testing::referenceRead(readBytes(path));
    DecodeState state;
    const LogStats stats = readLogFile(path, state);
    EXPECT_EQ(testing::readDifference(state, 1, stats, expected), "") << "read as a file";

    std::vector<Bytes> frames;
    ReadOptions observed;
    observed.onFrame = testing::collectFrames(frames);
    DecodeState observedState;
    readLogFile(path, observedState, observed);
    EXPECT_EQ(frames, expected.frames) << "observed";

    const Bytes bytes = readBytes(path);
    for (const std::size_t piece : {1, 7, 64}) {
        SCOPED_TRACE(::testing::Message() << "live, in pieces of " << piece);
        std::vector<Bytes> liveFrames;
        std::vector<testing::ReferenceBeacon> liveBeacons;
        LiveDecoder live([] { return std::int64_t{1'700'000'000'000}; },
                         {[&](const ReceivedFrame& f) {
                              EXPECT_FALSE(f.clockTime);
                              liveFrames.emplace_back(f.frame.begin(), f.frame.end());
                          },
                          [&](const StoredBeacon& b) {
                              liveBeacons.push_back(testing::asReference(b));
                          }});
        live.setTimeRule(TimeRule::Log);
        for (std::size_t i = 0; i < bytes.size(); i += piece)
            live.feed(std::span(bytes).subspan(i, std::min(piece, bytes.size() - i)));
        EXPECT_EQ(liveFrames, testing::liveFrames(expected, frameHoldLimit));
        EXPECT_EQ(testing::beaconDifference(liveBeacons, testing::liveBeacons(expected)), "");
        EXPECT_EQ(live.beacons(), liveBeacons.size());
    }
}

TEST(GoldenLogs, EachShowsItsRule) {
    std::set<std::string> described;
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.file);
        described.insert(g.file);
        DecodeState state;
        const LogStats stats = readLogFile(goldenFolder / g.file, state);
        std::vector<std::string> stamps;
        for (int k = 1; k <= state.beacons.beaconCount(); ++k)
            stamps.push_back(state.beacons.stamp(k).str());
        EXPECT_EQ(stamps, g.stamps);
        EXPECT_EQ(stats.badEscapes, g.badEscapes);
        EXPECT_EQ(stats.nearMisses, g.nearMisses);
        EXPECT_EQ(stats.bytesBeforeFirstFend, g.bytesBeforeFirstFend);
        EXPECT_EQ(stats.unterminatedLastFrame, g.unterminated);
    }
    for (const auto& path : logsIn(goldenFolder))
        EXPECT_TRUE(described.contains(path.filename().string()))
            << path << " is described in this test";
}

TEST(GoldenLogs, ReadAsTheReferenceReadsThemInFilesAndLive) {
    const auto logs = logsIn(goldenFolder);
    ASSERT_EQ(logs.size(), std::size(goldens));
    for (const auto& path : logs) {
        SCOPED_TRACE(path.string());
        expectReadAsTheReferenceDoes(path);
    }
}

TEST(RealCaptures, ReadAsTheReferenceReadsThemInFilesAndLive) {
    if (!std::filesystem::is_directory(realFolder))
        GTEST_SKIP() << "no real captures at " << realFolder;
    const auto logs = logsIn(realFolder);
    ASSERT_FALSE(logs.empty());
    for (const auto& path : logs) {
        SCOPED_TRACE(path.string());
        expectReadAsTheReferenceDoes(path);
        DecodeState state;
        const LogStats stats = readLogFile(path, state);
        EXPECT_EQ(stats.beacons, 0u) << "none of them holds a beacon of ours";
        EXPECT_GT(stats.frames, 0u);
    }
}

} // namespace
} // namespace vesk
