#include "kiss_reader.h"
#include "special_bytes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace vesk {
namespace {

TEST(SpecialBytes, EveryFinderGivesTheMasksByteByByte) {
    // Dense in FENDs and FESCs, at every start within a word and every length to past three
    // blocks: the wide finders' blocks and their short last block.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(4096 + 64);
    for (std::uint8_t& b : bytes) {
        const auto r = random() % 4;
        b = r == 0 ? FEND : r == 1 ? FESC : static_cast<std::uint8_t>(random());
    }
    const auto expected = [&](std::size_t start, std::size_t n) {
        std::vector<std::uint64_t> masks(2 * ((n + 63) / 64));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[start + i];
            masks[2 * (i / 64)] |= std::uint64_t{b == FEND} << (i % 64);
            masks[2 * (i / 64) + 1] |= std::uint64_t{b == FESC} << (i % 64);
        }
        return masks;
    };
    const auto finders = specialBytesFinders();
    ASSERT_FALSE(finders.empty());
    for (std::size_t f = 0; f < finders.size(); ++f) {
        SCOPED_TRACE(::testing::Message() << "finder " << f << " of " << finders.size());
        for (std::size_t start = 0; start < 8; ++start)
            for (const std::size_t n : {0, 1, 31, 63, 64, 65, 127, 128, 129, 200, 4096}) {
                std::vector<std::uint64_t> masks(2 * ((n + 63) / 64));
                finders[f](bytes.data() + start, n, masks.data());
                ASSERT_EQ(masks, expected(start, n)) << "start " << start << ", " << n << " bytes";
            }
    }
}

} // namespace
} // namespace vesk
