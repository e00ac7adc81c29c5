#include "kiss_reader.h"
#include "special_bytes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace vesk {
namespace {

TEST(SpecialBytes, EveryFinderGivesThePlainOnesMasks) {
    // Dense in FENDs and FESCs, at every start within a word and every length to past three
    // blocks: the wide finders' blocks and their short last block.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(4096 + 64);
    for (std::uint8_t& b : bytes) {
        const auto r = random() % 4;
        b = r == 0 ? FEND : r == 1 ? FESC : static_cast<std::uint8_t>(random());
    }
    const auto finders = specialBytesFinders();
    ASSERT_STREQ(finders.front().name, "plain");
    const auto masksOf = [&](SpecialBytesFinder find, std::size_t start, std::size_t n) {
        std::vector<std::uint64_t> masks(2 * ((n + 63) / 64));
        find(bytes.data() + start, n, masks.data());
        return masks;
    };
    for (const NamedFinder& finder : finders) {
        SCOPED_TRACE(finder.name);
        for (std::size_t start = 0; start < 8; ++start)
            for (const std::size_t n : {0, 1, 31, 63, 64, 65, 127, 128, 129, 200, 4096})
                ASSERT_EQ(masksOf(finder.find, start, n), masksOf(finders.front().find, start, n))
                    << "start " << start << ", " << n << " bytes";
    }
}

} // namespace
} // namespace vesk
