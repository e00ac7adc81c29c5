#pragma once

// The exports for analysis tools written to a file: the rows of analysis/beacon_export
// through the one atomic writer.

#include "beacon_export.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

/// The station tag: `configured` (conf.ini's STATION) when it is not empty, else the host name.
std::string stationName(const std::string& configured);

/// Writes the export to `path` through AtomicFile, so a failure (also a time the line protocol
/// cannot hold) leaves an existing file as it was. Returns the reason of a failure.
std::optional<std::string> exportBeacons(const std::filesystem::path& path,
                                         const BeaconList& beacons, const ExportOptions& options);

} // namespace vesk
