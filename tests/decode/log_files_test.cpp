// Reading log files and lists of them, against the reference reader.

#include "kiss_writer.h"
#include "log_reader.h"
#include "memory_limit.h"
#include "reference_compare.h"
#include "temp_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::kissLog;
using testing::readBytes;
using testing::ReferenceLog;
using testing::textFrame;

const Bytes beacon = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});

/// Reads `paths` with readLogFiles into a state carrying `startStamp`, and checks the outcome,
/// the beacons, the logs recorded and the time carried on against the reference reading the
/// readable logs one after another.
void expectListReadAsTheReferenceDoes(const std::vector<std::filesystem::path>& paths,
                                      const char* startStamp) {
    DecodeState state;
    ReferenceLog carried;
    if (*startStamp) {
        state.lastStamp = *Stamp::parse(startStamp);
        state.lastStampSource = TimeSource::TextFrame;
        carried.lastStamp = startStamp;
        carried.lastSource = "text";
    }
    const std::vector<LogOutcome> outcomes = readLogFiles(paths, state);
    ASSERT_EQ(outcomes.size(), paths.size());
    int position = 1;
    std::size_t recorded = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].string());
        std::error_code ec;
        if (!std::filesystem::is_regular_file(paths[i], ec)) {
            ASSERT_TRUE(outcomes[i].error);
            EXPECT_FALSE(outcomes[i].stats);
            EXPECT_EQ(outcomes[i].error->path(), paths[i].string());
            EXPECT_FALSE(outcomes[i].error->reason().empty());
            EXPECT_NE(std::string(outcomes[i].error->what()).find(paths[i].string()),
                      std::string::npos);
            continue;
        }
        ASSERT_TRUE(outcomes[i].stats);
        carried = testing::referenceRead(readBytes(paths[i]), &carried);
        const int count = static_cast<int>(carried.beacons.size());
        EXPECT_EQ(testing::beaconDifference(testing::storedBeacons(state.beacons, position, count),
                                            carried.beacons),
                  "");
        EXPECT_EQ(testing::statsDifference(*outcomes[i].stats, carried), "");
        ASSERT_LT(recorded, state.beacons.logs().size());
        const LogRange& log = state.beacons.logs()[recorded++];
        EXPECT_EQ(log.path, paths[i].string());
        EXPECT_EQ(log.first, position);
        EXPECT_EQ(log.count, count);
        position += count;
    }
    EXPECT_EQ(state.beacons.beaconCount(), position - 1);
    EXPECT_EQ(state.beacons.logs().size(), recorded);
    EXPECT_EQ(testing::carriedDifference(state, carried), "");
}

TEST(ReadLogFiles, ReadsAListAsItsLogsOneByOne) {
    const testing::TempFolder folder;
    const auto write = [&folder](const std::string& name, const Bytes& bytes) {
        return folder.write(name, bytes);
    };
    const Bytes timed = kissLog({beacon, textFrame("2016-09-08 10:11:12"), beacon});
    const Bytes untimed = kissLog({beacon, beacon});
    const Bytes binaryTimed = kissLog({binaryTimeFrame(1'000'000'000'000), beacon});
    const Bytes noTime = kissLog({textFrame("2016-09-08 24:00:00"), beacon});
    Bytes unterminated = kissLog({beacon});
    unterminated.push_back(FEND);
    unterminated.insert(unterminated.end(), beacon.begin(), beacon.end());
    const std::filesystem::path subfolder = folder.path() / "folder.kss",
                                missing = folder.path() / "missing.kss";
    std::filesystem::create_directories(subfolder);
    const struct {
        const char* name;
        std::vector<std::filesystem::path> logs;
    } cases[] = {
        {"untimed logs carry the time on",
         {write("a", timed), write("b", untimed), write("c", noTime), write("d", binaryTimed),
          write("e", untimed)}},
        {"unreadable logs in the middle",
         {write("f", timed), subfolder, write("g", untimed), missing, write("h", untimed)}},
        {"logs without FEND or closing FEND, and an empty one",
         {write("i", {'x', 'y'}), write("j", unterminated), write("k", {}), write("l", untimed)}},
        {"unreadable logs alone", {missing, subfolder}},
        {"no logs", {}},
    };
    for (const auto& c : cases) {
        for (const bool backward : {false, true}) {
            for (const char* startStamp : {"", "2019-01-01 00:00:00"}) {
                SCOPED_TRACE(::testing::Message() << c.name << (backward ? ", backward" : "")
                                                  << ", carrying '" << startStamp << "'");
                std::vector<std::filesystem::path> logs = c.logs;
                if (backward)
                    std::reverse(logs.begin(), logs.end());
                expectListReadAsTheReferenceDoes(logs, startStamp);
            }
        }
    }
}

TEST(ReadLogFile, NamesThePathAndTheReasonWhenItCannotOpenAndChangesNothing) {
    const testing::TempFolder folder;
    DecodeState state;
    state.lastStamp = *Stamp::parse("2019-01-01 00:00:00");
    state.lastStampSource = TimeSource::BinaryFrame;
    readLogFile(folder.write("a.kss", kissLog({beacon})), state);
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {{folder.path() / "missing.kss", "No such file or directory"},
                 {folder.path(), "Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            readLogFile(c.path, state);
            ADD_FAILURE() << "no error";
        } catch (const LogReadError& e) {
            EXPECT_EQ(e.path(), c.path.string());
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_FALSE(e.outOfMemory());
            EXPECT_EQ(std::string(e.what()), "cannot read " + c.path.string() + ": " + c.reason);
        }
        EXPECT_EQ(state.beacons.beaconCount(), 1);
        EXPECT_EQ(state.beacons.logs().size(), 1u);
        EXPECT_EQ(state.lastStamp.text(), "2019-01-01 00:00:00");
        EXPECT_EQ(state.lastStampSource, TimeSource::BinaryFrame);
    }
}

TEST(ReadLogFile, ReadsAPipeInOnePieceAsItReadsAFile) {
    // More than a piece, so a file of the same bytes would be read in pieces.
    const Bytes log = testing::syntheticLog(450, 70);
    ASSERT_GT(log.size(), std::size_t{2} << 20);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&log, in = ends[1]] {
        for (std::size_t done = 0; done < log.size();) {
            const ssize_t n = ::write(in, log.data() + done, log.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in);
    });
    std::atomic<std::uint64_t> bytesRead = 0;
    ReadOptions options;
    options.bytesRead = &bytesRead;
    DecodeState state;
    const LogStats stats = readLogFile("/proc/self/fd/" + std::to_string(ends[0]), state, options);
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(testing::readDifference(state, 1, stats, testing::referenceRead(log)), "");
    EXPECT_EQ(bytesRead, log.size());
}

TEST(ReadLogFiles, ManySmallLogsTakeTheMemoryOfTheirBeacons) {
    // Each log's store was sized for a whole piece of the reader, whatever the log's size:
    // a hundred small logs ran out of an address space many times their beacons. The room
    // here holds the reader's thread stacks and pieces decoded ahead, and 16 MB of beacons.
    if (!testing::memoryLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    const testing::TempFolder folder;
    std::vector<std::filesystem::path> paths;
    for (std::uint32_t i = 0; i < 100; ++i) // 5,000 beacons (160 KB in the store) each
        paths.push_back(folder.write("log" + std::to_string(i) + ".kss",
                                     testing::syntheticLog(100, 50, i + 1)));
    const int status = testing::exitStatusUnderMemoryLimit("logs", std::size_t{160} << 20, [&] {
        // As the programs have it: a malloc arena of 64 MB for each busy thread would take
        // the address space by itself.
        ::mallopt(M_ARENA_MAX, 2);
        DecodeState state;
        for (const LogOutcome& outcome : readLogFiles(paths, state))
            if (!outcome.stats)
                return 10;
        return state.beacons.beaconCount() == 100 * 5000 ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
}

TEST(ReadLogFiles, RunningOutOfMemoryStopsTheListAndKeepsTheLogsReadBefore) {
    if (!testing::memoryLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    const testing::TempFolder folder;
    std::vector<std::filesystem::path> paths;
    std::vector<ReferenceLog> expected; // each after the one before
    for (std::uint32_t i = 0; i < 40; ++i) {
        const Bytes log = testing::syntheticLog(200, 40, i + 1);
        paths.push_back(folder.write("log" + std::to_string(i) + ".kss", log));
        expected.push_back(
            testing::referenceRead(log, expected.empty() ? nullptr : &expected.back()));
    }
    const int status = testing::exitStatusUnderMemoryLimit("list", std::size_t{32} << 20, [&] {
        DecodeState state;
        const std::vector<LogOutcome> outcomes = readLogFiles(paths, state);
        // The logs before the one that ran out are read, that one is not, and none after it.
        const std::size_t read = outcomes.size() - 1;
        const LogOutcome& last = outcomes.back();
        if (outcomes.size() == paths.size() && last.stats)
            return 10; // memory never ran out
        if (!last.error || !last.error->outOfMemory() || last.error->reason() != "out of memory" ||
            last.error->path() != paths[read].string())
            return 11;
        if (state.beacons.logs().size() != read)
            return 12;
        int position = 1;
        for (std::size_t i = 0; i < read; ++i) {
            if (!outcomes[i].stats || state.beacons.logs()[i].first != position)
                return 13;
            for (const testing::ReferenceBeacon& b : expected[i].beacons) {
                // Compared without allocating: memory is short here.
                const BeaconList::Beacon got = state.beacons.beacon(position++);
                const StampText stamp = got.stamp();
                if (got.stored().channelBytes != b.channelBytes || stamp.view() != b.stamp)
                    return 14;
            }
        }
        if (state.beacons.beaconCount() != position - 1)
            return 15;
        const std::string_view carried =
            read == 0 ? std::string_view() : std::string_view(expected[read - 1].lastStamp);
        const StampText stamp = state.lastStamp.text();
        return stamp.view() == carried ? 0 : 16;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace vesk
