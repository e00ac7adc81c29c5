#include "reference_reader.h"
#include "stamp.h"
#include "stamp_cases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vesk {
namespace {

std::optional<Stamp> parse(std::string_view text) {
    const std::string copy(text); // parse reads exactly 19 characters
    return copy.size() >= stampLength ? Stamp::parse(copy.c_str()) : std::nullopt;
}

std::string stampText(std::int64_t year, int month, int day, int hour, int minute, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year), month,
                  day, hour, minute, second);
    return text;
}

TEST(Stamp, ParsesTheFormAndWritesItBack) {
    const std::string good = "2016-09-08 10:11:12";
    ASSERT_TRUE(parse(good));
    EXPECT_EQ(parse(good)->text(), good);
    EXPECT_EQ(parse("0000-00-00 00:00:00")->text(), "0000-00-00 00:00:00");
    EXPECT_EQ(parse("9999-99-99 99:99:99")->text(), "9999-99-99 99:99:99");
    EXPECT_FALSE(parse("0000-00-00 00:00:00")->empty());
    EXPECT_TRUE(Stamp().empty());
    EXPECT_TRUE(Stamp().text().empty());
    // Every place of the form, with every wrong kind of character in it.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (const char c : {'/', ':', '-', ' ', 'T', 'a', '\0', '\xb0'}) {
            std::string text = good;
            if (text[at] == c)
                continue;
            text[at] = c;
            SCOPED_TRACE(::testing::Message() << "'" << c << "' at " << at);
            const bool digitPlace = good[at] >= '0' && good[at] <= '9';
            EXPECT_FALSE(parse(text).has_value()) << (digitPlace ? "digit place" : "separator");
        }
    }
}

TEST(Stamp, NamesTheTimeTheCalendarGives) {
    // Against the reference's calendar: the edges of months, leap years, centuries and the
    // day, and fields out of range.
    std::vector<std::string> texts;
    for (const std::int64_t year : {0, 1, 1900, 1969, 1970, 2000, 2020, 2021, 2100, 9999}) {
        for (int month = 0; month <= 13; ++month) {
            for (const int day : {0, 1, 28, 29, 30, 31, 32}) {
                texts.push_back(stampText(year, month, day, 0, 0, 0));
                texts.push_back(stampText(year, month, day, 23, 59, 60));
            }
        }
    }
    for (const int hour : {0, 23, 24, 99})
        for (const int minute : {0, 59, 60})
            for (const int second : {0, 59, 60, 61})
                texts.push_back(stampText(2021, 3, 1, hour, minute, second));
    StampClock clock;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto stamp = parse(text);
        ASSERT_TRUE(stamp);
        const std::optional<std::int64_t> expected = testing::referenceTime(text);
        EXPECT_EQ(stamp->seconds(), expected);
        EXPECT_EQ(stamp->secondsOrNone(), expected.value_or(noTime));
        EXPECT_EQ(clock.secondsOrNone(*stamp), expected.value_or(noTime));
        EXPECT_EQ(stampTime(text), expected.value_or(noTime));
        if (expected) {
            EXPECT_EQ(parseUtc(text), expected);
            const CivilTime t = civilTime(*expected);
            EXPECT_EQ(civilSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second), expected);
        }
    }
    EXPECT_EQ(stampTime("2021-03-01 00:00:0"), noTime);
    EXPECT_EQ(stampTime("2021-03-01 00:00:000"), noTime);
}

TEST(Stamp, ReadsEveryStampCaseOnce) {
    for (const testing::StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const auto stamp = parse(c.text);
        EXPECT_EQ(stamp.has_value(), c.timeFrame);
        if (!stamp)
            continue;
        EXPECT_EQ(stamp->text().str(), c.stamp);
        EXPECT_EQ(stamp->seconds(), c.seconds);
        EXPECT_EQ(StampClock().secondsOrNone(*stamp), c.seconds.value_or(noTime));
        EXPECT_EQ(isoUtc(stamp->secondsOrNone()), c.iso);
    }
}

TEST(Stamp, SortsByItsTextAndALeapSecondAfterSecond59) {
    std::vector<Stamp> stamps;
    std::vector<std::string> texts;
    for (const testing::StampCase& c : testing::stampCases) {
        if (const auto stamp = parse(c.text)) {
            stamps.push_back(*stamp);
            texts.emplace_back(c.stamp);
        }
    }
    std::sort(stamps.begin(), stamps.end());
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    ASSERT_EQ(stamps.size(), texts.size());
    for (std::size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i].text(), texts[i]);
    const Stamp before = *parse("2021-03-01 00:00:59"), leap = *parse("2021-03-01 00:00:60"),
                after = *parse("2021-03-01 00:01:00");
    EXPECT_LT(before, leap);
    EXPECT_LT(leap, after);
    EXPECT_EQ(leap.seconds(), after.seconds());
}

TEST(Stamp, OfUnixMillisCoversTheCalendar) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00:00"},
        {999, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {951'782'400'000, "2000-02-29 00:00:00"},
        {1'709'251'199'000, "2024-02-29 23:59:59"},
        {253'402'300'799'999, "9999-12-31 23:59:59"},
        {-62'167'219'200'000, "0000-01-01 00:00:00"},
    };
    for (const auto& [millis, text] : cases) {
        SCOPED_TRACE(millis);
        const auto stamp = Stamp::fromUnixMillis(millis);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->text(), text);
        EXPECT_EQ(stamp->millisecond(), ((millis % 1000) + 1000) % 1000);
        EXPECT_EQ(stamp->seconds(), testing::referenceTime(text));
        EXPECT_EQ(formatUtc(millis), text);
    }
    for (const std::int64_t outside : {std::int64_t{253'402'300'800'000},
                                       std::int64_t{-62'167'219'200'001}, INT64_MIN, INT64_MAX}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(Stamp::fromUnixMillis(outside));
        EXPECT_FALSE(formatUtc(outside));
    }
    // Milliseconds below the second tell two stamps of one second apart, in time order.
    EXPECT_LT(*Stamp::fromUnixMillis(1'000), *Stamp::fromUnixMillis(1'001));
    EXPECT_EQ(Stamp::fromUnixMillis(1'001)->text().str(),
              Stamp::fromUnixMillis(1'999)->text().str());
}

TEST(Stamp, CivilTimeRoundTripsAgainstTheStandardCalendar) {
    using namespace std::chrono;
    for (std::int64_t s = -62'167'219'200; s < 253'402'300'800; s += 86'399 * 997 + 12'345) {
        SCOPED_TRACE(s);
        const sys_seconds t{seconds(s)};
        const auto day = floor<days>(t);
        const year_month_day date{day};
        const hh_mm_ss time{t - day};
        const CivilTime c = civilTime(s);
        EXPECT_EQ(c.year, int(date.year()));
        EXPECT_EQ(c.month, static_cast<int>(unsigned(date.month())));
        EXPECT_EQ(c.day, static_cast<int>(unsigned(date.day())));
        EXPECT_EQ(c.hour, time.hours().count());
        EXPECT_EQ(c.minute, time.minutes().count());
        EXPECT_EQ(c.second, time.seconds().count());
        EXPECT_EQ(civilSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second), s);
    }
}

TEST(IsoUtc, WritesYearsZeroTo9999AndNothingElse) {
    EXPECT_EQ(isoUtc(1'614'556'850), "2021-03-01T00:00:50Z");
    EXPECT_EQ(isoUtc(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoUtc(-62'167'219'200), "0000-01-01T00:00:00Z");
    EXPECT_EQ(isoUtc(253'402'300'799), "9999-12-31T23:59:59Z");
    char out[isoUtcLength] = {'x'};
    for (const UnixSeconds outside :
         {noTime, UnixSeconds{-62'167'219'201}, UnixSeconds{253'402'300'800}}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(isoUtc(outside), "");
        EXPECT_FALSE(writeIsoUtc(outside, out));
        EXPECT_EQ(out[0], 'x') << "nothing written";
    }
}

TEST(IsoUtc, WritesMillisecondsBehindTheSecondDayAfterDay) {
    // One writer over times of several days, as the exports use it: the day it keeps must
    // not leak into the next.
    struct Case {
        UnixSeconds seconds;
        int millisecond;
        const char* text;
    };
    const Case cases[] = {
        {1'614'556'848, 3, "2021-03-01T00:00:48.003Z"},
        {1'614'556'849, 103, "2021-03-01T00:00:49.103Z"},
        {1'614'556'849, 0, "2021-03-01T00:00:49.000Z"},
        {1'614'643'199, 999, "2021-03-01T23:59:59.999Z"},
        {1'614'643'200, 1, "2021-03-02T00:00:00.001Z"},
        {-1, 500, "1969-12-31T23:59:59.500Z"},
        {253'402'300'799, 999, "9999-12-31T23:59:59.999Z"},
    };
    IsoUtcWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[isoUtcMillisLength];
        ASSERT_EQ(writer.writeMillis(c.seconds, c.millisecond, out), isoUtcMillisLength);
        EXPECT_EQ(std::string(out, isoUtcMillisLength), c.text);
        EXPECT_EQ(isoUtcMillis(c.seconds, c.millisecond), c.text);
        EXPECT_EQ(isoUtcOfMillis(c.seconds * 1000 + c.millisecond), c.text);
        char whole[isoUtcLength];
        ASSERT_TRUE(writer.write(c.seconds, whole)); // the same day, without the fraction
        EXPECT_EQ(std::string(whole, isoUtcLength), std::string(c.text, 19) + "Z");
    }
    char out[isoUtcMillisLength] = {'x'};
    EXPECT_EQ(writer.writeMillis(noTime, 0, out), 0);
    EXPECT_EQ(writer.writeMillis(1'614'556'848, 1000, out), 0);
    EXPECT_EQ(writer.writeMillis(1'614'556'848, -1, out), 0);
    EXPECT_EQ(writer.writeMillis(253'402'300'800, 0, out), 0);
    for (const std::int64_t millis :
         {std::int64_t{253'402'300'800'000}, std::int64_t{-62'167'219'200'001},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(isoUtcOfMillis(millis), "") << millis;
    EXPECT_EQ(Stamp::fromUnixMillis(1'614'556'848'003)->textWithMillis(),
              "2021-03-01 00:00:48.003");
    EXPECT_EQ(Stamp().textWithMillis(), "");
    EXPECT_EQ(out[0], 'x') << "nothing written";
}

} // namespace
} // namespace vesk
