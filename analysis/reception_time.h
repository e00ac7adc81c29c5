#pragma once

#include "beacon_store.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// A reception time in seconds since 1970-01-01 00:00:00 UTC; noTime where there is none.
using UnixSeconds = std::int64_t;
inline constexpr UnixSeconds noTime = std::numeric_limits<UnixSeconds>::min();

/// The time of a stamp yyyy-mm-dd hh:mm:ss (UTC); noTime for an empty stamp, one not of that
/// form, or one that names no real date and time (month 13, second 61).
UnixSeconds stampTime(std::string_view stamp);
/// The reception time of the beacon at `position`; noTime outside the store.
UnixSeconds receptionTime(const BeaconList& beacons, int position);
/// The reception times of positions 1 to beaconCount(), at indices 0 to beaconCount() - 1.
std::vector<UnixSeconds> receptionTimes(const BeaconList& beacons);

/// Seconds since 1970 of a civil UTC date and time; nullopt for a date that does not exist.
std::optional<UnixSeconds> civilSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0);
/// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-ddThh:mm:ssZ" as UTC.
std::optional<UnixSeconds> parseUtc(std::string_view text);

/// Characters of an ISO 8601 UTC time, 2021-03-01T00:00:50Z.
inline constexpr int isoUtcLength = 20;
/// Writes the ISO 8601 form of `seconds` (years 0 to 9999) to `out`; false, writing
/// nothing, for noTime or a year outside that range.
bool writeIsoUtc(UnixSeconds seconds, char* out);
/// The ISO 8601 form of `seconds`, empty where writeIsoUtc writes nothing.
std::string isoUtc(UnixSeconds seconds);

/// The name the table and the exports give a time source: text, binary, live, none.
std::string_view timeSourceName(TimeSource source);

} // namespace vesk
