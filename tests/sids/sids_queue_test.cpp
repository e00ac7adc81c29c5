#include "sids_queue.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> frameOf(int i, std::size_t size = 4) {
    std::vector<std::uint8_t> frame(size, 0xC0);
    frame[0] = 0x86;
    frame[1] = static_cast<std::uint8_t>(i);
    frame[2] = static_cast<std::uint8_t>(i >> 8);
    return frame;
}

/// Takes every frame waiting, in order, as the sender does.
std::vector<std::pair<std::vector<std::uint8_t>, UnixMillis>> drain(SidsQueue& queue) {
    std::vector<std::pair<std::vector<std::uint8_t>, UnixMillis>> taken;
    while (auto item = queue.next()) {
        EXPECT_EQ(queue.next()->millis, item->millis) << "the same until done";
        taken.emplace_back(item->frame, item->millis);
        queue.done();
    }
    return taken;
}

TEST(SidsQueue, HandsFramesOnInTheirOrderAndKeepsWhatWaitsAcrossRuns) {
    const TempFolder folder;
    const auto path = folder.path() / "q" / "queue.txt";
    std::string error;
    {
        auto queue = SidsQueue::open(path, 3, error);
        ASSERT_TRUE(queue) << error;
        EXPECT_EQ(queue->next(), std::nullopt);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(queue->push(frameOf(i), 1000 + i), SidsQueue::Push::Queued);
        EXPECT_EQ(queue->push(frameOf(3), 1003), SidsQueue::Push::Full);
        EXPECT_EQ(queue->waiting(), 3u);
        auto first = queue->next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->frame, frameOf(0));
        EXPECT_EQ(first->millis, 1000);
        queue->done();
    } // a crash here: the first frame is in the ledger, the others wait
    auto queue = SidsQueue::open(path, 3, error);
    ASSERT_TRUE(queue) << error;
    EXPECT_EQ(queue->waiting(), 3u) << "what was in the file waits again";
    const auto taken = drain(*queue);
    ASSERT_EQ(taken.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[static_cast<std::size_t>(i)].first, frameOf(i));
        EXPECT_EQ(taken[static_cast<std::size_t>(i)].second, 1000 + i);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "emptied once all are taken";
    EXPECT_EQ(queue->push(frameOf(9), 9), SidsQueue::Push::Queued);
    EXPECT_EQ(drain(*queue).size(), 1u);
}

TEST(SidsQueue, DropsALineCutByACrashAndPassesOverLinesThatAreNoFrame) {
    const TempFolder folder;
    const auto path = folder.path() / "queue.txt";
    std::ofstream(path) << "5 86A2\nnonsense\n6 86\n7 XY\n"
                        << std::string(3000, '1') << " 00\n8 86A3\n9 86A";
    std::string error;
    auto queue = SidsQueue::open(path, 100, error);
    ASSERT_TRUE(queue) << error;
    const auto taken = drain(*queue);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].second, 5);
    EXPECT_EQ(taken[0].first, (std::vector<std::uint8_t>{0x86, 0xA2}));
    EXPECT_EQ(taken[1].second, 6);
    EXPECT_EQ(taken[2].second, 8);
}

TEST(SidsQueue, DropsTakenFramesFromTheFileWhileOthersWait) {
    const TempFolder folder;
    const auto path = folder.path() / "queue.txt";
    std::string error;
    auto queue = SidsQueue::open(path, 100'000, error);
    ASSERT_TRUE(queue) << error;
    // Always one frame waiting behind the one taken: the file is never emptied, and 16 MB go
    // through it.
    constexpr int frames = 40'000;
    constexpr std::size_t size = 200;
    int pushed = 0, expected = 0;
    const auto push = [&] {
        ASSERT_EQ(queue->push(frameOf(pushed, size), pushed), SidsQueue::Push::Queued);
        ++pushed;
    };
    push();
    while (expected < frames) {
        if (pushed < frames)
            push();
        auto item = queue->next();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->millis, expected);
        ASSERT_EQ(item->frame, frameOf(expected, size));
        queue->done();
        ++expected;
        ASSERT_LT(std::filesystem::file_size(path), 3u << 20);
    }
    EXPECT_EQ(queue->problem(), "");
    EXPECT_EQ(queue->waiting(), 0u);
}

TEST(SidsQueue, RefusesFramesOnceItsRewrittenFileCannotBeOpened) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a read-only file for writing";
    const TempFolder folder;
    const auto path = folder.path() / "queue.txt";
    std::string error;
    auto queue = SidsQueue::open(path, 10'000, error);
    ASSERT_TRUE(queue) << error;
    constexpr int frames = 4000; // about 1.6 MB
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(queue->push(frameOf(i, 200), i), SidsQueue::Push::Queued);
    // The rewrite keeps the file's mode, so the new file cannot be opened for writing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    constexpr int taken = 3000;
    for (int i = 0; i < taken; ++i) {
        ASSERT_TRUE(queue->next());
        queue->done();
    }
    ASSERT_LT(std::filesystem::file_size(path), 1u << 20) << "the taken frames are dropped";
    EXPECT_EQ(queue->push(frameOf(1, 4), 1), SidsQueue::Push::Failed)
        << "appended to the replaced file, the frame would be lost";
    EXPECT_NE(queue->problem(), "");
    EXPECT_EQ(drain(*queue).size(), static_cast<std::size_t>(frames - taken));
}

} // namespace
} // namespace vesk
