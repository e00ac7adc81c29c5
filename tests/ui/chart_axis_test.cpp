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

TEST(TickLabels, NeverRepeatTheLabelBefore) {
    // A live burst shared one second (all 06:00:00); past a day the seconds were dropped, so
    // ticks within a minute all read the same.
    const struct {
        const char* what;
        std::vector<std::string_view> stamps;
        bool withDate;
        QStringList labels;
    } cases[] = {
        {"distinct times",
         {"2016-09-08 06:00:00", "2016-09-08 06:00:10"},
         false,
         {"06:00:00", "06:00:10"}},
        {"a burst in one second",
         {"2016-09-08 06:00:00", "2016-09-08 06:00:00", "2016-09-08 06:00:00",
          "2016-09-08 06:00:01"},
         false,
         {"06:00:00", "", "", "06:00:01"}},
        {"days apart, minutes apart",
         {"2016-09-08 06:00:00", "2016-09-08 06:01:00"},
         true,
         {"2016-09-08 06:00", "2016-09-08 06:01"}},
        {"days apart, within a minute: the seconds come back",
         {"2016-09-08 06:00:00", "2016-09-08 06:00:20", "2016-09-08 06:00:20",
          "2016-09-08 06:00:40"},
         true,
         {"2016-09-08 06:00:00", "2016-09-08 06:00:20", "", "2016-09-08 06:00:40"}},
        {"stamps without a time", {"", "", "2016-09-08 06:00:00"}, false, {"", "", "06:00:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tickLabels(c.stamps, c.withDate), c.labels);
    }
}

TEST(PenPixels, CountsTwipsInWholePixels) {
    EXPECT_EQ(penPixels(1), 1);
    EXPECT_EQ(penPixels(30), 2);
}

} // namespace
} // namespace vesk
