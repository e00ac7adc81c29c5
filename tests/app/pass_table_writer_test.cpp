#include "pass_table_writer.h"

#include <gtest/gtest.h>
#include <sstream>

namespace vesk {
namespace {

/// One row, as the table writes it.
void appendRow(PassRowWriter& rows, std::string& out, int index, const Pass& pass) {
    char row[PassRowWriter::maxRowBytes];
    out.append(row, rows.write(row, index, std::span<const Pass>(&pass, 1)));
}

// Blocks formatted side by side come out in order and read as the rows written one by one,
// at the edges of a block, of a handed-on piece and of the ring of blocks in flight.
TEST(PassTableWriter, WritesTheRowsInOrderWithAnyThreads) {
    constexpr std::size_t block = PassTableWriter::blockPasses;
    struct Case {
        std::size_t passes, piece;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {block - 1, block},
                          {block, block},
                          {block + 1, 7},
                          {9 * block + 3, block + 1},
                          {9 * block, 2 * block}};
    for (const Case& c : cases) {
        std::vector<Pass> passes(c.passes);
        std::string expected;
        PassRowWriter oneByOne;
        for (std::size_t k = 0; k < passes.size(); ++k) {
            passes[k].start = 1'614'556'800 + 5400 * static_cast<UnixSeconds>(k);
            passes[k].end = passes[k].start + static_cast<UnixSeconds>(k % 100);
            passes[k].beacons = static_cast<int>(k % 13);
            appendRow(oneByOne, expected, static_cast<int>(k) + 1, passes[k]);
        }
        for (const unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(testing::Message() << c.passes << " passes in pieces of " << c.piece
                                            << ", " << threads << " threads");
            std::ostringstream out;
            {
                OutputSink sink(out);
                PassTableWriter rows(sink, threads);
                for (std::size_t first = 0; first < passes.size(); first += c.piece)
                    rows.add(std::span<const Pass>(passes).subspan(
                        first, std::min(c.piece, passes.size() - first)));
                rows.finish();
            }
            EXPECT_EQ(out.str(), expected);
        }
    }
}

} // namespace
} // namespace vesk
