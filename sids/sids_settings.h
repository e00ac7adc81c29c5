#pragma once

// What conf.ini says about sharing frames with a SiDS server, read as the programs read
// MISSION_START (analysis/channel_limits.h): the user's folder first, the first 64 KiB.

#include "stamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// SatNOGS DB's telemetry endpoint: where frames go when neither --sids nor SIDS_URL names one.
inline constexpr char satnogsTelemetryUrl[] = "https://db.satnogs.org/api/telemetry/";
/// Frames a second at most when conf.ini has no SIDS_RATE.
inline constexpr double defaultSidsRate = 10;

/// The receiving station as the server is told of it.
struct SidsStation {
    std::string callsign;
    double latitude = 0;  ///< degrees, north positive
    double longitude = 0; ///< degrees, east positive
    std::uint32_t noradId = 0;
};

struct SidsSettings {
    /// The conf.ini read; empty when there is none.
    std::filesystem::path confFile;
    /// SIDS_URL, as written.
    std::optional<std::string> url;
    /// CALLSIGN, LATITUDE, LONGITUDE and NORAD_ID, when all are given and sound.
    std::optional<SidsStation> station;
    /// Keys of those four that are not given, in that order.
    std::vector<std::string> missing;
    /// Values given that cannot be used, one sentence each.
    std::vector<std::string> problems;
    /// SIDS_RATE: frames a second at most; 0 for no limit.
    double rate = defaultSidsRate;
    /// MISSION_START, for the time checks.
    std::optional<UnixSeconds> missionStart;

    /// Why nothing can be sent, naming each key missing or wrong and the file (or that none
    /// was found in `lookedIn`); empty when the station is complete.
    std::string whatIsMissing(const std::vector<std::filesystem::path>& lookedIn = {}) const;
};

/// The settings of the text of a conf.ini.
SidsSettings parseSidsSettings(std::string_view confText);

/// conf.ini from `configFolder`, else `settingsFolder` (either may be empty).
SidsSettings loadSidsSettings(const std::filesystem::path& configFolder,
                              const std::filesystem::path& settingsFolder);

} // namespace vesk
