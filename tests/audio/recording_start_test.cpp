#include "recording_start.h"

#include <gtest/gtest.h>
#include <optional>

namespace vesk {
namespace {

TEST(RecordingStart, FindsTheUtcTimeInAFileName) {
    constexpr std::int64_t at = 1'614'573'020'000; // 2021-03-01 04:30:20 UTC
    const struct {
        const char* name;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"satnogs_3964425_2021-03-01T04-30-20.ogg", at},
        {"pass-2021-03-01T04:30:20Z.wav", at},
        {"2021-03-01T04:30:20.wav", at},
        {"pass 20210301T043020Z.flac", at},
        {"2021-03-01T04:30:20.250Z.wav", at + 250},
        {"2021-03-01T04-30-20.5.ogg", at + 500},
        {"a_2016-12-31T23-59-60.ogg", 1'483'228'800'000},        // a leap second: the next second 0
        {"x-2021-03-01T04-30-20-y-2022-01-01T00-00-00.ogg", at}, // the first
        {"2021-03-01T04:30-20.wav", std::nullopt},               // separators that differ
        {"2021-03-01T04:30:20+02:00.wav", std::nullopt},         // not UTC
        {"2021-03-01T04-30-20-0500.wav", std::nullopt},
        {"12021-03-01T04-30-20.ogg", std::nullopt}, // part of a longer number
        {"2021-03-01T04-30-201.ogg", std::nullopt},
        {"2021-03-01T04-30-20.1234.ogg", std::nullopt}, // below the millisecond
        {"2021-02-30T04-30-20.ogg", std::nullopt},      // no such day
        {"2021-03-01T24-00-00.ogg", std::nullopt},
        {"2021-03-01.ogg", std::nullopt}, // a date is no start
        {"pass.ogg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startInFileName(c.name), c.expected);
    }
}

} // namespace
} // namespace vesk
