#include "spill_bytes.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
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

Bytes readRange(const SpillBytes& stream, std::uint64_t offset, std::size_t n) {
    Bytes out(n);
    stream.read(offset, n, out.data());
    return out;
}

/// The whole stream, and pieces of it at and around each block edge (blocks of `block`).
void expectSame(const SpillBytes& stream, const Bytes& model, std::size_t block = smallBlock) {
    ASSERT_EQ(stream.size(), model.size());
    EXPECT_EQ(readRange(stream, 0, model.size()), model);
    for (std::size_t edge = 0; edge <= model.size() + 1; edge += block) {
        for (std::size_t offset : {edge - 1, edge, edge + 1}) {
            if (offset > model.size()) // also edge - 1 at edge 0
                continue;
            for (std::size_t n : {std::size_t{0}, std::size_t{1}, block, 2 * block + 2}) {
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
        case 5: { // piece by piece, as the summary reads its runs back
            std::size_t offset = below(size);
            const std::size_t end = std::min(size, offset + 3 * smallBlock);
            for (std::size_t n = 1; offset < end; offset += n, n = n % 5 + 1) {
                n = std::min(n, end - offset);
                ASSERT_EQ(readRange(stream, offset, n),
                          Bytes(model.begin() + offset, model.begin() + offset + n))
                    << "step " << step << ", at " << offset;
            }
            break;
        }
        }
        ASSERT_EQ(stream.size(), model.size()) << "step " << step;
    }
    EXPECT_GT(model.size(), 20 * smallBlock);
    expectSame(stream, model);
}

/// Resident memory of this process, in bytes.
std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (!statm || std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    if (statm)
        std::fclose(statm);
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(SpillBytes, KeepsAboutOneBlockInMemoryWithATemporaryFile) {
    // 64 blocks of the size the summary uses: with the file, memory grows by about one; where
    // no file can be made, by all of them (which shows the measure works).
    constexpr std::size_t blocks = 64;
    const Bytes block = pattern(SpillBytes::defaultBlockBytes, 3);
    const auto growth = [&](const std::filesystem::path& folder) {
        SpillBytes stream(SpillBytes::defaultBlockBytes, folder);
        const std::size_t before = residentBytes();
        for (std::size_t i = 0; i < blocks; ++i)
            stream.append(block.data(), block.size());
        const std::size_t after = residentBytes();
        Bytes back(block.size());
        stream.read((blocks / 2) * block.size() + 1, back.size() - 1, back.data());
        EXPECT_TRUE(std::equal(block.begin() + 1, block.end(), back.begin()));
        return after > before ? after - before : 0;
    };
    const std::size_t withFile = growth({});
    const std::size_t inMemory = growth(folderFor(Storage{"", true}));
    if (residentBytes() == 0)
        GTEST_SKIP() << "no /proc/self/statm here";
    EXPECT_LT(withFile, 8 * SpillBytes::defaultBlockBytes);
    EXPECT_GT(inMemory, blocks / 2 * SpillBytes::defaultBlockBytes);
}

/// Lets no file grow past `bytes` for the life of the guard: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_works = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0 &&
                  (m_old.rlim_max == RLIM_INFINITY || m_old.rlim_max >= bytes);
        if (m_works) {
            rlimit limited = m_old;
            limited.rlim_cur = bytes;
            m_works = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        }
    }
    ~FileSizeLimit() {
        if (m_works)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool works() const { return m_works; }

private:
    rlimit m_old{};
    bool m_works = false;
    void (*m_oldHandler)(int) = SIG_DFL;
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
        expectSame(stream, model);
        stream.truncate(5 * smallBlock + 3); // inside a block kept in memory
        model.resize(5 * smallBlock + 3);
        write(stream, model, pattern(2 * smallBlock, 2), true);
        expectSame(stream, model);
        stream.truncate(smallBlock + 9); // inside a block in the file
        model.resize(smallBlock + 9);
        expectSame(stream, model);
    }
    write(stream, model, pattern(4 * smallBlock, 3), false); // the file takes blocks again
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
