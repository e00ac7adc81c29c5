#include "frame_kind.h"
#include "beacon_store.h"
#include "kiss_writer.h"
#include "memory_limit.h"
#include "segmented_vector.h"

#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <numeric>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::Bytes;

/// A stored beacon told apart from others by `n`.
StoredBeacon numbered(std::uint32_t n) {
    const auto b = [n](int shift) {
        return static_cast<std::uint8_t>(n >> shift);
    };
    return decodeBeacon(beaconFrame({b(0), b(8), b(16), b(24), 0, 0, 0, 0, 0}),
                        *Stamp::fromUnixMillis(std::int64_t{n} * 1000), TimeSource::TextFrame);
}

std::vector<StoredBeacon> numberedRun(std::uint32_t first, std::size_t count) {
    std::vector<StoredBeacon> run;
    for (std::size_t i = 0; i < count; ++i)
        run.push_back(numbered(first + static_cast<std::uint32_t>(i)));
    return run;
}

/// Which beacon of numbered() is at `position`.
std::uint32_t numberAt(const BeaconList& list, int position) {
    const BeaconList::Beacon b = list.beacon(position);
    return std::uint32_t{b.channelByte(0)} | std::uint32_t{b.channelByte(1)} << 8 |
           std::uint32_t{b.channelByte(2)} << 16 | std::uint32_t{b.channelByte(3)} << 24;
}

TEST(SegmentedVector, FindsEveryElementWhateverTheSegmentsItWasAppendedIn) {
    // Copies of every size around a segment's, vectors taken over and copied, and cuts back
    // into and across segments; every element is looked up after every step.
    using Vector = SegmentedVector<std::uint64_t>;
    constexpr std::size_t w = Vector::minTakeOver;
    Vector v;
    std::vector<std::uint64_t> expected;
    std::uint64_t next = 0;
    const auto run = [&next](std::size_t n) {
        std::vector<std::uint64_t> items(n);
        std::iota(items.begin(), items.end(), next);
        next += n;
        return items;
    };
    enum class Step { Copy, TakeOver, Truncate };
    const std::pair<Step, std::size_t> steps[] = {
        {Step::Copy, 1},
        {Step::Copy, w - 2},
        {Step::Copy, 3},
        {Step::TakeOver, w - 1},
        {Step::TakeOver, w},
        {Step::Copy, 5},
        {Step::TakeOver, 3 * w},
        {Step::Copy, 20 * w + 7},
        {Step::Truncate, 9 * w + 1},
        {Step::Copy, 1},
        {Step::TakeOver, w + 1},
        {Step::Truncate, 9 * w + 1},
        {Step::TakeOver, 2 * w},
        {Step::Copy, Vector::segmentSize},
        {Step::Truncate, 0},
        {Step::Copy, 2 * w + 1},
        {Step::Truncate, 3 * w},
        {Step::TakeOver, 17 * w},
        {Step::Truncate, 2 * w},
        {Step::Copy, w},
    };
    for (const auto& [step, n] : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << " of " << n);
        if (step == Step::Truncate) {
            v.truncate(n);
            expected.resize(std::min(n, expected.size()));
        } else {
            std::vector<std::uint64_t> items = run(n);
            expected.insert(expected.end(), items.begin(), items.end());
            if (step == Step::Copy)
                v.append(std::span<const std::uint64_t>(items));
            else
                v.append(std::move(items));
        }
        ASSERT_EQ(v.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(v[i], expected[i]) << i;
    }
    v.clear();
    EXPECT_EQ(v.size(), 0u);
}

TEST(SegmentedVector, StaysWholeWhenMemoryRunsOutAndGrowsAgainAfterwards) {
    if (!testing::memoryLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    // The reader takes back what a log appended when memory runs out, and the store must
    // then still hold what it held before.
    const int status = testing::exitStatusUnderMemoryLimit("append", std::size_t{24} << 20, [] {
        using Item = std::array<std::uint64_t, 4>; // a stored beacon's size
        const auto item = [](std::size_t i) {
            return Item{i, ~i, 3 * i, 7};
        };
        SegmentedVector<Item> v;
        const auto whole = [&] {
            for (std::size_t i = 0; i < v.size(); ++i)
                if (v[i] != item(i))
                    return false;
            return true;
        };
        auto ballast = std::make_unique<char[]>(std::size_t{12} << 20);
        for (const bool takeOver : {false, true}) {
            try {
                for (;;) {
                    if (takeOver) {
                        std::vector<Item> run;
                        for (std::size_t i = 0; i < 3 * SegmentedVector<Item>::minTakeOver; ++i)
                            run.push_back(item(v.size() + i));
                        v.append(std::move(run));
                    } else {
                        const Item one = item(v.size());
                        v.append(std::span(&one, 1));
                    }
                }
            } catch (const std::bad_alloc&) {
            }
            if (!whole())
                return 1;
            v.truncate(v.size() / 2 + 1);
            if (!whole())
                return 2;
        }
        ballast.reset(); // room again
        for (int i = 0; i < 100'000; ++i) {
            const Item one = item(v.size());
            v.append(std::span(&one, 1));
        }
        return whole() ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST(BeaconList, AppendsCopiesAndTakesALargeVectorOver) {
    BeaconList list;
    EXPECT_EQ(list.append(numbered(0)), 1u);
    const std::vector<StoredBeacon> few = numberedRun(1, 10);
    EXPECT_EQ(list.append(std::span<const StoredBeacon>(few)), 10u);
    std::vector<StoredBeacon> many = numberedRun(11, 10'000);
    const StoredBeacon* const memory = many.data();
    EXPECT_EQ(list.append(std::move(many)), 10'000u);
    EXPECT_EQ(&list.beacon(12).stored(), memory) << "taken over where it lay";
    EXPECT_EQ(list.append(numberedRun(10'011, 5)), 5u);
    ASSERT_EQ(list.beaconCount(), 10'016);
    for (int k = 1; k <= list.beaconCount(); ++k)
        ASSERT_EQ(numberAt(list, k), static_cast<std::uint32_t>(k - 1)) << k;
    EXPECT_EQ(list.stamp(2), "1970-01-01 00:00:01");
    EXPECT_EQ(list.beacon(2).timeSource(), TimeSource::TextFrame);
}

TEST(BeaconList, RecordsWhichLogBroughtInWhichBeaconsAndTruncatesThem) {
    BeaconList list;
    list.append(numberedRun(0, 2));
    list.recordLog("a.kss", 1);
    list.recordLog("empty.kss", 3);
    list.append(numberedRun(2, 3));
    list.recordLog("b.kss", 3);
    const auto ranges = [&list] {
        std::vector<std::tuple<std::string, int, int>> out;
        for (const LogRange& log : list.logs())
            out.emplace_back(log.path, log.first, log.count);
        return out;
    };
    using Ranges = std::vector<std::tuple<std::string, int, int>>;
    EXPECT_EQ(ranges(), (Ranges{{"a.kss", 1, 2}, {"empty.kss", 3, 0}, {"b.kss", 3, 3}}));
    const int expected[] = {-1, 0, 0, 2, 2, 2, -1};
    for (int position = 0; position <= 6; ++position)
        EXPECT_EQ(list.logIndex(position), expected[position]) << position;

    list.truncate(4); // b.kss keeps two of its beacons
    EXPECT_EQ(ranges(), (Ranges{{"a.kss", 1, 2}, {"empty.kss", 3, 0}, {"b.kss", 3, 2}}));
    EXPECT_EQ(list.logIndex(4), 2);
    EXPECT_EQ(list.logIndex(5), -1);
    list.truncate(2); // b.kss brought in nothing that stays; the empty log stays
    EXPECT_EQ(ranges(), (Ranges{{"a.kss", 1, 2}, {"empty.kss", 3, 0}}));
    list.truncate(1);
    EXPECT_EQ(ranges(), (Ranges{{"a.kss", 1, 1}}));
    EXPECT_EQ(numberAt(list, 1), 0u);
    list.append(numbered(7));
    EXPECT_EQ(numberAt(list, 2), 7u) << "appends after the cut";
    list.clear();
    EXPECT_EQ(list.beaconCount(), 0);
    EXPECT_TRUE(list.logs().empty());
}

TEST(BeaconList, ReadsOutsideTheCountAsAnEmptyRecord) {
    BeaconList list;
    list.append(numbered(9));
    for (const int position : {-1, 0, 2}) {
        SCOPED_TRACE(position);
        const BeaconRecord r = list.record(position);
        EXPECT_EQ(r.values, (std::array<double, channelCount>{}));
        EXPECT_TRUE(r.path.empty());
        EXPECT_TRUE(r.stamp.empty());
        EXPECT_EQ(list.value(position, 3), 0.0);
        EXPECT_TRUE(list.stamp(position).empty());
        EXPECT_TRUE(list.path(position).empty());
    }
}

TEST(DecodeBeacon, FillsValuesPathAndStamp) {
    const Bytes frame = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});
    BeaconList list;
    list.append(decodeBeacon(frame, *Stamp::parse("2016-09-08 10:11:12"), TimeSource::TextFrame));
    const BeaconRecord r = list.record(1);
    EXPECT_EQ(r.values, (std::array<double, channelCount>{1, 6, 0, 1000, 2000, 10, 11, 12, 3}));
    EXPECT_EQ(r.path, "CQ     -> AB1CDE");
    EXPECT_EQ(r.path.size(), static_cast<std::size_t>(pathLength));
    EXPECT_EQ(r.stamp, "2016-09-08 10:11:12");
    const BeaconList::Beacon b = list.beacon(1);
    EXPECT_EQ(b.destination(), "CQ    ");
    EXPECT_EQ(b.source(), "AB1CDE");
    char text[stampLength + 1] = {};
    EXPECT_EQ(b.writeStamp(text), text + stampLength);
    EXPECT_STREQ(text, "2016-09-08 10:11:12");
    const StoredBeacon untimed = decodeBeacon(frame, Stamp(), TimeSource::None);
    list.append(untimed);
    EXPECT_EQ(list.beacon(2).writeStamp(text), text) << "no stamp, no characters";
}

TEST(DecodeBeacon, TellsBeaconsApartThatDifferOnlyOutsideTheStoredBytes) {
    const Bytes beacon = beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (std::size_t at = 0; at < beaconFrameLength; ++at) {
        Bytes changed = beacon;
        changed[at] ^= 1;
        EXPECT_NE(beaconFrameCheck(changed), beaconFrameCheck(beacon)) << "byte " << at;
    }
    BeaconList list;
    list.append(decodeBeacon(beacon, Stamp(), TimeSource::None));
    const auto check = beaconFrameCheck(beacon);
    EXPECT_EQ(list.beacon(1).frameCheck(), check[0] << 8 | check[1]);
}

} // namespace
} // namespace vesk
