// The line protocol's escaping and point times, against small tables; the real influxd reads
// them back in influxdb_test.cpp.

#include "line_protocol.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LineProtocol, EscapesWhatEachPartOfALineAsks) {
    const struct {
        const char* text;
        const char* measurement;
        const char* key; // tag keys, tag values, field keys
        const char* string;
    } cases[] = {
        {"plain", "plain", "plain", "\"plain\""},
        {"a b,c=d", "a\\ b\\,c=d", "a\\ b\\,c\\=d", "\"a b,c=d\""},
        {"say \"hi\"", "say\\ \"hi\"", "say\\ \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"", "", "", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lineMeasurementName(c.text), c.measurement);
        EXPECT_EQ(lineKey(c.text), c.key);
        EXPECT_EQ(lineString(c.text), c.string);
    }
    EXPECT_EQ(LinePointWriter::tags("st 1", "a=b.kss"),
              ",satellite=VESK,station=st\\ 1,log=a\\=b.kss");
    EXPECT_EQ(LinePointWriter::tags("", ""), ",satellite=VESK") << "no tag without a value";
    EXPECT_EQ(logFileName("/logs/day/a.kss"), "a.kss");
    EXPECT_EQ(logFileName("a.kss"), "a.kss");
}

TEST(LineProtocol, RanksTheBeaconsOfALogThatShareATimeWhateverTheirOrder) {
    LineRanks ranks;
    const std::int64_t times[] = {10, 10, 20, 10, 5, 20, 5, 30};
    const std::uint32_t expected[] = {0, 1, 0, 2, 0, 1, 1, 0};
    for (std::size_t i = 0; i < std::size(times); ++i)
        EXPECT_EQ(ranks.next(times[i]), expected[i]) << i;
    ranks.clear();
    EXPECT_EQ(ranks.next(10), 0u);
}

TEST(LineProtocol, GivesTimesWithMillisecondsAndRanksAndRefusesTooManyShared) {
    LineRanks ranks;
    const auto text = lineTime(1'614'556'848, 0, TimeSource::TextFrame);
    const auto binary = lineTime(1'614'556'848, 3, TimeSource::BinaryFrame);
    EXPECT_EQ(lineTime(noTime, 0, TimeSource::None), std::nullopt);
    EXPECT_EQ(pointTime(text, ranks).nanos, 1'614'556'848'000'000'000);
    EXPECT_EQ(pointTime(binary, ranks).nanos, 1'614'556'848'003'000'000);
    EXPECT_EQ(pointTime(text, ranks).nanos, 1'614'556'848'000'000'001);
    // A text time's millisecond is not its own: the stamp's digits are all it has.
    EXPECT_EQ(lineTime(1'614'556'848, 7, TimeSource::TextFrame)->millisecond, 0);
    for (std::uint32_t r = 2; r < lineRankLimit; ++r)
        ASSERT_EQ(pointTime(text, ranks).outcome, PointTime::Outcome::Written);
    const auto refused = pointTime(text, ranks);
    EXPECT_EQ(refused.outcome, PointTime::Outcome::TooManyShared);
    EXPECT_EQ(pointTimeProblem(7, refused.outcome, text),
              "beacon 7: more than 1000000 beacons of its log share its reception time");
}

} // namespace
} // namespace vesk
