// The feed's queue on disk: what is appended stays until it is marked sent, also across a
// crash (a reopen), and a line cut by a crash is no point.

#include "live_test_support.h"
#include "point_spool.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::TempFolder;

std::string peekAll(PointSpool& spool, std::size_t max, std::uint64_t& points) {
    std::string lines;
    EXPECT_EQ(spool.peek(max, lines, points), std::nullopt);
    return lines;
}

TEST(PointSpool, KeepsWhatIsNotSentAcrossAReopenAndDropsACutLine) {
    const TempFolder folder;
    const auto path = folder.path() / "queue.lp";
    std::uint64_t points = 0;
    {
        PointSpool spool(path);
        ASSERT_EQ(spool.open(), std::nullopt);
        ASSERT_EQ(spool.append("a 1\nb 2\n", 2), std::nullopt);
        ASSERT_EQ(spool.append("c 3\n", 1), std::nullopt);
        EXPECT_EQ(peekAll(spool, 2, points), "a 1\nb 2\n");
        EXPECT_EQ(points, 2u);
        ASSERT_EQ(spool.markSent(4, 1), std::nullopt); // "a 1" taken
        EXPECT_EQ(spool.waiting(), 2u);
        // Another program cannot feed from it meanwhile.
        PointSpool other(path);
        EXPECT_EQ(other.open(), std::optional<std::string>("another program feeds from it"));
    }
    std::ofstream(path, std::ios::app) << "d 4"; // a crash in the middle of a line
    PointSpool spool(path);
    ASSERT_EQ(spool.open(), std::nullopt);
    EXPECT_EQ(spool.waiting(), 2u);
    EXPECT_EQ(peekAll(spool, 10, points), "b 2\nc 3\n");
    ASSERT_EQ(spool.append("e 5\n", 1), std::nullopt);
    EXPECT_EQ(peekAll(spool, 10, points), "b 2\nc 3\ne 5\n");
    EXPECT_EQ(points, 3u);
}

TEST(PointSpool, StartsAfreshOnceALargeQueueIsAllSent) {
    const TempFolder folder;
    const auto path = folder.path() / "queue.lp";
    PointSpool spool(path);
    ASSERT_EQ(spool.open(), std::nullopt);
    const std::string line(999, 'x');
    std::string lines;
    for (int i = 0; i < 1100; ++i)
        lines += line + "\n";
    ASSERT_EQ(spool.append(lines, 1100), std::nullopt);
    std::uint64_t points = 0;
    EXPECT_EQ(peekAll(spool, 5000, points).size(), lines.size());
    ASSERT_EQ(spool.markSent(lines.size(), points), std::nullopt);
    EXPECT_EQ(spool.waiting(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ASSERT_EQ(spool.append("y 1\n", 1), std::nullopt);
    EXPECT_EQ(peekAll(spool, 5000, points), "y 1\n");
}

} // namespace
} // namespace vesk
