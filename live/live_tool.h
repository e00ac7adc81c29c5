#pragma once

#include "beacon_store.h"
#include "live_sources.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace vesk {

/// What the command-line tool decodes live: one source, and where it records.
struct LiveToolOptions {
    std::optional<HostPort> server; ///< --kiss-tcp HOST:PORT
    std::string followLog;          ///< --follow LOG
    std::filesystem::path record;   ///< --record FILE; empty: the daily files
};

/// Decodes the source into `state` until SIGINT or SIGTERM, calling `shown` with the
/// position of each beacon as it is appended; state changes go to `err`. Returns 0, or 1
/// when a frame could not be recorded.
int runLiveTool(const LiveToolOptions& options, DecodeState& state,
                const std::function<void(int position)>& shown, std::ostream& err);

} // namespace vesk
