#include "chart_axis.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LabelStep, RoundsRowsOverFortyHalfToEven) {
    const std::pair<int, int> cases[] = {{41, 1},    {59, 1},    {60, 2},         {99, 2},
                                         {100, 2},   {140, 4},   {180, 4},        {1000, 25},
                                         {1020, 26}, {1060, 26}, {1000000, 25000}};
    for (const auto& [rows, step] : cases) {
        SCOPED_TRACE(rows);
        EXPECT_EQ(labelStep(rows), step);
    }
}

TEST(TickStep, LabelsEveryRowUpToFortyAndThinsBeyond) {
    EXPECT_EQ(tickStep(40, 657, 12), 1);
    EXPECT_EQ(tickStep(5, 657, 12), 1);
    EXPECT_EQ(tickStep(100, 657, 12), 2);
    EXPECT_EQ(tickStep(1000, 657, 12), 25);
}

TEST(TickStep, ThinsFurtherWhereLabelsWouldOverlap) {
    // 59 rows on 600 pixels: one label per row would leave 10 pixels for 12-pixel labels.
    EXPECT_EQ(tickStep(59, 600, 12), 2);
    EXPECT_EQ(tickStep(40, 200, 12), 3);
    EXPECT_EQ(tickStep(0, 600, 12), 1);
}

TEST(RowLabel, IsTheTimeOfDayOfTheStamp) {
    EXPECT_EQ(rowLabel("2016-09-08 10:11:12"), QStringLiteral("10:11:12"));
    EXPECT_EQ(rowLabel("2016-09-08 10:1"), QStringLiteral("10:1"));
    EXPECT_EQ(rowLabel("2016-09-08 "), QString());
    EXPECT_EQ(rowLabel(""), QString());
}

TEST(PenPixels, CountsTwipsInWholePixels) {
    EXPECT_EQ(penPixels(1), 1);
    EXPECT_EQ(penPixels(30), 2);
}

} // namespace
} // namespace vesk
