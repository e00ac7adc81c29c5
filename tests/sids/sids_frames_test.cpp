#include "kiss_writer.h"
#include "sids_frames.h"
#include "temp_folder.h"

#include <chrono>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::kissLog;
using testing::TempFolder;
using testing::textFrame;

const Bytes b0 = beaconFrame({0, 1, 1, 1, 1, 1, 1, 1, 0});
const Bytes b1 = beaconFrame({0, 2, 2, 2, 2, 2, 2, 2, 0});
const Bytes b2 = beaconFrame({0, 3, 3, 3, 3, 3, 3, 3, 0});
const Bytes b3 = beaconFrame({0, 4, 4, 4, 4, 4, 4, 4, 0}, "CQ", "AB1CDE", 0x10);
const Bytes o1 = {0x00, 0x82, 0xa0, 'h', 'i'};
const Bytes o2 = {0x00, 0x82, 0xa0, 'h', 'o'};

/// "TIMESTAMP HEX" of each frame chosen: the frame without its command byte.
std::vector<std::string> described(const SidsSelection& s) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < s.frames.size(); ++i)
        lines.push_back(sidsTimestamp(s.frames.millis(i)) + " " + upperHex(s.frames.frame(i)));
    return lines;
}

std::string line(const char* timestamp, const Bytes& frame) {
    return std::string(timestamp) + " " + upperHex(FrameBytes(frame).subspan(1));
}

TEST(SidsFrames, TakesBeaconFramesAsReadWithTheTimesTheStoreGivesThem) {
    const TempFolder folder;
    // b0 has no time; b3 opens the second log with the time carried from the first.
    const auto a = folder.write("a.kss", kissLog({b0, textFrame("2016-09-08 10:11:12"), b1, o1,
                                                  binaryTimeFrame(1'473'329'532'250), b2}));
    const auto b = folder.write("b.kss", kissLog({b3, o2}));
    const SidsLog logs[] = {{a}, {b}};
    const struct {
        bool allFrames;
        std::vector<std::string> expected;
        std::uint64_t notBeacon;
    } cases[] = {
        {false,
         {line("2016-09-08T10:11:12.000Z", b1), line("2016-09-08T10:12:12.250Z", b2),
          line("2016-09-08T10:12:12.250Z", b3)},
         2},
        {true,
         {line("2016-09-08T10:11:12.000Z", b1), line("2016-09-08T10:11:12.000Z", o1),
          line("2016-09-08T10:12:12.250Z", b2), line("2016-09-08T10:12:12.250Z", b3),
          line("2016-09-08T10:12:12.250Z", o2)},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allFrames);
        SidsFilter filter;
        filter.allFrames = c.allFrames;
        const SidsSelection s = collectSidsFrames(logs, filter);
        EXPECT_EQ(described(s), c.expected);
        EXPECT_EQ(s.counts.beacons, 4u);
        EXPECT_EQ(s.counts.others, 2u);
        EXPECT_EQ(s.counts.noTime, 1u);
        EXPECT_EQ(s.counts.notBeacon, c.notBeacon);
        EXPECT_EQ(s.counts.selected, c.expected.size());
        EXPECT_EQ(sidsTimestamp(*s.earliest), "2016-09-08T10:11:12.000Z");
        EXPECT_EQ(sidsTimestamp(*s.latest), "2016-09-08T10:12:12.250Z");
        ASSERT_EQ(s.outcomes.size(), 2u);
        EXPECT_FALSE(s.outcomes[0].error || s.outcomes[1].error);
    }
}

TEST(SidsFrames, LeavesOutTimesTheChecksFlagUnlessAnyTimeIsAsked) {
    const TempFolder folder;
    const Bytes log = kissLog({textFrame("2016-09-08 10:00:00"), b0,
                               textFrame("2016-09-08 09:00:00"), b1, // an hour back
                               textFrame("2016-09-08 11:00:00"), b2, o1});
    const auto written = folder.write("a.kss", log);
    const auto early = folder.write("early.kss", log);
    // Written before 10:30: the last time is later than the file.
    const std::chrono::sys_seconds writtenAt{std::chrono::seconds(1'473'330'600)}; // 10:30
    std::filesystem::last_write_time(early, std::chrono::file_clock::from_sys(writtenAt));
    const struct {
        const char* name;
        SidsLog log;
        std::optional<UnixSeconds> missionStart;
        bool anyTime;
        std::vector<std::string> expected;
    } cases[] = {
        {"backwards",
         {written},
         std::nullopt,
         false,
         {line("2016-09-08T10:00:00.000Z", b0), line("2016-09-08T11:00:00.000Z", b2)}},
        {"after the file was written",
         {early},
         std::nullopt,
         false,
         {line("2016-09-08T10:00:00.000Z", b0)}},
        {"a pipe has no file time",
         {early, false},
         std::nullopt,
         false,
         {line("2016-09-08T10:00:00.000Z", b0), line("2016-09-08T11:00:00.000Z", b2)}},
        {"before MISSION_START",
         {written},
         1'473'330'600,
         false, // 10:30
         {line("2016-09-08T11:00:00.000Z", b2)}},
        {"any time",
         {early},
         1'473'330'600,
         true,
         {line("2016-09-08T10:00:00.000Z", b0), line("2016-09-08T09:00:00.000Z", b1),
          line("2016-09-08T11:00:00.000Z", b2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidsFilter filter;
        filter.missionStart = c.missionStart;
        filter.anyTime = c.anyTime;
        const SidsSelection s = collectSidsFrames({&c.log, 1}, filter);
        EXPECT_EQ(described(s), c.expected);
        EXPECT_EQ(s.counts.flagged, c.anyTime ? 0 : 3 - c.expected.size());
    }
}

TEST(SidsFrames, ALogThatCannotBeReadGivesNothingAndTheOthersGoOn) {
    const TempFolder folder;
    const auto a = folder.write("a.kss", kissLog({textFrame("2016-09-08 10:11:12"), b1}));
    std::filesystem::create_directory(folder.path() / "b.kss");
    const auto c = folder.write("c.kss", kissLog({b2}));
    const SidsLog logs[] = {{a}, {folder.path() / "b.kss"}, {c}};
    const SidsSelection s = collectSidsFrames(logs, {});
    EXPECT_EQ(described(s), (std::vector<std::string>{line("2016-09-08T10:11:12.000Z", b1),
                                                      line("2016-09-08T10:11:12.000Z", b2)}));
    ASSERT_EQ(s.outcomes.size(), 3u);
    EXPECT_FALSE(s.outcomes[0].error);
    ASSERT_TRUE(s.outcomes[1].error);
    EXPECT_EQ(s.outcomes[1].error->reason(), "Is a directory");
    EXPECT_FALSE(s.outcomes[2].error);
}

} // namespace
} // namespace vesk
