#include "spill_bytes.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vesk {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Small blocks, so that a short stream spans several of them.
constexpr std::size_t smallBlock = 16;

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

void write(SpillBytes& stream, Bytes& model, const Bytes& bytes, bool byPush) {
    if (byPush) {
        for (std::uint8_t b : bytes)
            stream.push(b);
    } else {
        stream.append(bytes.data(), bytes.size());
    }
    model.insert(model.end(), bytes.begin(), bytes.end());
}

/// Up to `limit` bytes from `from` by a Reader.
Bytes readWithReader(const SpillBytes& stream, std::uint64_t from, std::size_t limit = SIZE_MAX) {
    Bytes out;
    SpillBytes::Reader reader(stream, from);
    while (out.size() < limit && !reader.atEnd())
        out.push_back(reader.next());
    EXPECT_EQ(reader.offset(), from + out.size());
    return out;
}

Bytes readRange(const SpillBytes& stream, std::uint64_t offset, std::size_t n) {
    Bytes out(n);
    stream.read(offset, n, out.data());
    return out;
}

/// The whole stream by Reader and read(), and pieces of it by both at and around each block
/// edge.
void expectSame(const SpillBytes& stream, const Bytes& model) {
    ASSERT_EQ(stream.size(), model.size());
    EXPECT_EQ(readWithReader(stream, 0), model);
    EXPECT_EQ(readRange(stream, 0, model.size()), model);
    const std::size_t block = stream.blockBytes();
    for (std::size_t edge = 0; edge <= model.size() + 1; edge += block) {
        for (std::size_t offset : {edge - 1, edge, edge + 1}) {
            if (offset > model.size()) // also edge - 1 at edge 0
                continue;
            const std::size_t limit = std::min(2 * block + 2, model.size() - offset);
            EXPECT_EQ(readWithReader(stream, offset, 2 * block + 2),
                      Bytes(model.begin() + offset, model.begin() + offset + limit))
                << "from " << offset;
            for (std::size_t n : {std::size_t{0}, std::size_t{1}, block, block + 2}) {
                if (n > model.size() - offset)
                    continue;
                EXPECT_EQ(readRange(stream, offset, n),
                          Bytes(model.begin() + offset, model.begin() + offset + n))
                    << "at " << offset << ", " << n << " bytes";
            }
        }
    }
}

/// Where the stream keeps its full blocks: the temporary folder, or a folder that does not
/// exist so that no file can be made and everything stays in memory.
struct Storage {
    const char* name;
    bool fileMissing;
};

void PrintTo(const Storage& storage, std::ostream* out) {
    *out << storage.name;
}

std::filesystem::path folderFor(const Storage& storage) {
    if (!storage.fileMissing)
        return {};
    return std::filesystem::path(::testing::TempDir()) / "vesk-spill-no-such-folder" / "below";
}

class SpillBytesIn : public ::testing::TestWithParam<Storage> {
protected:
    SpillBytes stream{smallBlock, folderFor(GetParam())};
    Bytes model;
};

INSTANTIATE_TEST_SUITE_P(Storages, SpillBytesIn,
                         ::testing::Values(Storage{"TempFile", false},
                                           Storage{"NoFileAllInMemory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SpillBytesIn, ReadsBackWhatPushAndAppendWrote) {
    expectSame(stream, model);
    write(stream, model, pattern(5, 1), false);
    write(stream, model, pattern(20, 2), true); // fills the first block and starts the second
    write(stream, model, pattern(3 * smallBlock + 3, 3), false);
    write(stream, model, pattern(smallBlock - 7, 4), true); // ends exactly on a block edge
    expectSame(stream, model);
    write(stream, model, pattern(smallBlock, 5), false); // a whole block from an edge
    write(stream, model, pattern(1, 6), true);
    write(stream, model, {}, false);
    expectSame(stream, model);
}

TEST_P(SpillBytesIn, TruncatesAndGoesOnWriting) {
    constexpr std::size_t written = 6 * smallBlock + 4;
    const struct {
        const char* where;
        std::size_t keep;
    } cases[] = {
        {"inside the tail", 6 * smallBlock + 2},
        {"at the tail's start", 6 * smallBlock},
        {"at an earlier block edge", 3 * smallBlock},
        {"inside a full block", 2 * smallBlock + 5},
        {"inside the first block", 1},
        {"to nothing", 0},
        {"nowhere", written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        SpillBytes bytes(smallBlock, folderFor(GetParam()));
        Bytes expected;
        write(bytes, expected, pattern(written, 9), false);
        bytes.truncate(c.keep);
        expected.resize(c.keep);
        expectSame(bytes, expected);
        write(bytes, expected, pattern(2 * smallBlock + 3, 10), true);
        expectSame(bytes, expected);
        bytes.truncate(c.keep / 2); // again, over blocks written after the first cut
        expected.resize(c.keep / 2);
        write(bytes, expected, pattern(smallBlock + 1, 11), false);
        expectSame(bytes, expected);
    }
}

TEST_P(SpillBytesIn, MatchesAVectorUnderRandomUse) {
    std::mt19937 random(20261224);
    auto below = [&](std::size_t n) {
        return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(n + 1));
    };
    for (int step = 0; step < 3000; ++step) {
        const std::size_t size = model.size();
        switch (random() % 6) {
        case 0:
        case 1:
            write(stream, model, pattern(below(2 * smallBlock), static_cast<std::uint8_t>(step)),
                  true);
            break;
        case 2:
            write(stream, model, pattern(below(3 * smallBlock), static_cast<std::uint8_t>(step)),
                  false);
            break;
        case 3:
            if (random() % 4 == 0) { // cuts are rarer, so that the stream grows
                const std::size_t keep = size - below(std::min<std::size_t>(size, 40));
                stream.truncate(keep);
                model.resize(keep);
            }
            break;
        case 4: {
            const std::size_t offset = below(size);
            const std::size_t n = below(size - offset);
            ASSERT_EQ(readRange(stream, offset, n),
                      Bytes(model.begin() + offset, model.begin() + offset + n))
                << "step " << step;
            break;
        }
        case 5: {
            const std::size_t offset = below(size);
            SpillBytes::Reader reader(stream, offset);
            for (std::size_t i = offset; i < size && i < offset + 3 * smallBlock; ++i) {
                ASSERT_FALSE(reader.atEnd());
                ASSERT_EQ(reader.next(), model[i]) << "step " << step << ", byte " << i;
            }
            break;
        }
        }
        ASSERT_EQ(stream.size(), model.size()) << "step " << step;
    }
    EXPECT_GT(model.size(), 20 * smallBlock);
    expectSame(stream, model);
}

TEST(SpillBytes, KeepsAboutOneBlockInMemoryWithATemporaryFile) {
    constexpr std::size_t block = 4096; // large beside the few bytes recorded for each block
    SpillBytes stream(block);
    Bytes model;
    for (int i = 0; i < 16; ++i) {
        write(stream, model, pattern(block - 1, static_cast<std::uint8_t>(i)), i % 2 == 0);
        write(stream, model, pattern(1, 0), true);
        ASSERT_LE(stream.bytesInMemory(), 2 * block) << "after block " << i;
    }
    EXPECT_EQ(stream.size(), 16 * block);
    expectSame(stream, model);
}

TEST(SpillBytes, HoldsEverythingInMemoryWhereNoFileCanBeMade) {
    SpillBytes stream(smallBlock, folderFor(Storage{"", true}));
    Bytes model;
    write(stream, model, pattern(10 * smallBlock + 3, 1), false);
    EXPECT_GE(stream.bytesInMemory(), stream.size());
    expectSame(stream, model);
}

/// Lets no file grow past `bytes` for the life of the guard: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        works_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0 &&
                 (old_.rlim_max == RLIM_INFINITY || old_.rlim_max >= bytes);
        if (works_) {
            rlimit limited = old_;
            limited.rlim_cur = bytes;
            works_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FileSizeLimit() {
        if (works_)
            ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool works() const { return works_; }

private:
    rlimit old_{};
    bool works_ = false;
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST(SpillBytes, KeepsBlocksThatFailToBeWrittenInMemory) {
    SpillBytes stream(smallBlock);
    Bytes model;
    {
        const FileSizeLimit limit(3 * smallBlock); // room for blocks 0 to 2 only
        if (!limit.works())
            GTEST_SKIP() << "the file size limit cannot be set here";
        write(stream, model, pattern(8 * smallBlock + 5, 1), false);
        // Blocks 3 to 7 and the tail are in memory; 0 to 2 in the file.
        EXPECT_GE(stream.bytesInMemory(), 6 * smallBlock);
        expectSame(stream, model);
        stream.truncate(5 * smallBlock + 3); // inside a block kept in memory
        model.resize(5 * smallBlock + 3);
        write(stream, model, pattern(2 * smallBlock, 2), true);
        expectSame(stream, model);
        stream.truncate(smallBlock + 9); // inside a block in the file
        model.resize(smallBlock + 9);
        expectSame(stream, model);
    }
    const std::size_t held = stream.bytesInMemory();
    write(stream, model, pattern(4 * smallBlock, 3), false);
    EXPECT_LT(stream.bytesInMemory(), held + smallBlock) << "the file takes blocks again";
    expectSame(stream, model);
}

TEST(SpillBytes, MovesWithItsBytes) {
    SpillBytes first(smallBlock);
    Bytes model;
    write(first, model, pattern(5 * smallBlock + 2, 4), false);
    SpillBytes second(std::move(first));
    expectSame(second, model);
    SpillBytes third(smallBlock);
    Bytes ignored;
    write(third, ignored, pattern(3 * smallBlock, 5), false);
    third = std::move(second);
    write(third, model, pattern(smallBlock + 1, 6), true);
    expectSame(third, model);
}

} // namespace
} // namespace vesk
