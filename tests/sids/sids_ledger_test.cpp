#include "sids_ledger.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vesk {
namespace {

using testing::TempFolder;

const std::vector<std::uint8_t> frameA{0x86, 0xA2, 0x40}, frameB{0x86, 0xA2, 0x41};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SidsLedger, KeysByServerFrameAndTime) {
    const SidsKey key = sidsKey("https://a/", frameA, 1000);
    EXPECT_EQ(key, sidsKey("https://a/", frameA, 1000));
    EXPECT_NE(key, sidsKey("https://b/", frameA, 1000));
    EXPECT_NE(key, sidsKey("https://a/", frameB, 1000));
    EXPECT_NE(key, sidsKey("https://a/", frameA, 1001));
}

TEST(SidsLedger, RemembersWhatWasMarkedAcrossRuns) {
    const TempFolder folder;
    const auto path = folder.path() / "data" / sidsLedgerName;
    std::string error;
    {
        auto read = SidsLedger::open(path, SidsLedger::Mode::Read, error);
        ASSERT_TRUE(read) << error; // none yet: empty, and nothing is made
        EXPECT_EQ(read->size(), 0u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    const SidsKey a = sidsKey("s", frameA, 1), b = sidsKey("s", frameB, 2);
    {
        auto ledger = SidsLedger::open(path, SidsLedger::Mode::Write, error);
        ASSERT_TRUE(ledger) << error;
        EXPECT_FALSE(ledger->contains(a));
        EXPECT_EQ(ledger->mark(a, "1970-01-01T00:00:00.001Z"), std::nullopt);
        EXPECT_TRUE(ledger->contains(a));
        // While it is held, another run cannot write it; reading it is fine.
        EXPECT_FALSE(SidsLedger::open(path, SidsLedger::Mode::Write, error));
        EXPECT_NE(error.find("another run is sharing frames with it"), std::string::npos) << error;
        EXPECT_TRUE(SidsLedger::open(path, SidsLedger::Mode::Read, error));
    }
    const std::string text = fileText(path);
    ASSERT_EQ(text.size(), 58u) << text;
    EXPECT_EQ(text.substr(32), " 1970-01-01T00:00:00.001Z\n");
    auto again = SidsLedger::open(path, SidsLedger::Mode::Write, error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(again->contains(a));
    EXPECT_FALSE(again->contains(b));
}

TEST(SidsLedger, ALineCutByACrashIsSkippedAndTheNextStartsAfresh) {
    const TempFolder folder;
    const auto path = folder.path() / sidsLedgerName;
    const SidsKey a = sidsKey("s", frameA, 1), b = sidsKey("s", frameB, 2);
    std::string error;
    {
        auto ledger = SidsLedger::open(path, SidsLedger::Mode::Write, error);
        ASSERT_TRUE(ledger) << error;
        ASSERT_EQ(ledger->mark(a, "T"), std::nullopt);
        ASSERT_EQ(ledger->mark(b, "T"), std::nullopt);
    }
    std::filesystem::resize_file(path, 34 + 20); // b's line cut in its key
    {
        auto ledger = SidsLedger::open(path, SidsLedger::Mode::Write, error);
        ASSERT_TRUE(ledger) << error;
        EXPECT_TRUE(ledger->contains(a));
        EXPECT_FALSE(ledger->contains(b)); // sent again, never lost
        ASSERT_EQ(ledger->mark(b, "T"), std::nullopt);
    }
    auto ledger = SidsLedger::open(path, SidsLedger::Mode::Read, error);
    ASSERT_TRUE(ledger) << error;
    EXPECT_TRUE(ledger->contains(a));
    EXPECT_TRUE(ledger->contains(b));
    EXPECT_EQ(ledger->size(), 2u);
}

TEST(SidsLedger, OnlyARegularFileIsALedger) {
    const TempFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto mode : {SidsLedger::Mode::Read, SidsLedger::Mode::Write}) {
        std::string error;
        EXPECT_FALSE(SidsLedger::open(fifo, mode, error));
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_FALSE(SidsLedger::open(folder.path(), mode, error)) << "a folder";
    }
}

} // namespace
} // namespace vesk
