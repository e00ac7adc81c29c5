#pragma once

// One table of stamp texts with one expected answer each, for every part that reads a
// beacon's time: the frame classifier, the reader, the stamp rule, the analysis and the tool.
// Each text stands after the command byte of a frame; the beacon after that frame keeps
// `stamp`, whose time is `seconds`.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::testing {

struct StampCase {
    const char* name;
    std::string_view text;
    /// Its frame is a text time frame: the 19 characters after the command byte have the form.
    bool timeFrame;
    /// The stamp a beacon after it keeps (no earlier time frame): "" for none.
    std::string_view stamp;
    /// The stamp's time in UNIX seconds, when it names a real UTC date and time.
    std::optional<std::int64_t> seconds;
    /// The time in ISO 8601, as the exports write it; "" without a time.
    std::string_view iso;
};

inline constexpr StampCase stampCases[] = {
    {"a plain time", "2021-03-01 00:00:59", true, "2021-03-01 00:00:59", 1'614'556'859,
     "2021-03-01T00:00:59Z"},
    // Counted as the next minute's second 0, as POSIX time does; sorted after second 59.
    {"a leap second", "2021-03-01 00:00:60", true, "2021-03-01 00:00:60", 1'614'556'860,
     "2021-03-01T00:01:00Z"},
    {"the minute after it", "2021-03-01 00:01:00", true, "2021-03-01 00:01:00", 1'614'556'860,
     "2021-03-01T00:01:00Z"},
    {"hour 24: a time frame by its form, but no time", "2021-03-01 24:00:00", true,
     "2021-03-01 24:00:00", std::nullopt, ""},
    {"29 February of a leap year", "2020-02-29 12:00:00", true, "2020-02-29 12:00:00",
     1'582'977'600, "2020-02-29T12:00:00Z"},
    {"29 February of a common year", "2021-02-29 12:00:00", true, "2021-02-29 12:00:00",
     std::nullopt, ""},
    {"a T separator: no time frame", "2021-03-01T00:00:59", false, "", std::nullopt, ""},
    {"18 characters: no time frame", "2021-03-01 00:00:5", false, "", std::nullopt, ""},
    {"20 characters: the first 19 are the stamp", "2021-03-01 00:00:59Z", true,
     "2021-03-01 00:00:59", 1'614'556'859, "2021-03-01T00:00:59Z"},
};

} // namespace vesk::testing
