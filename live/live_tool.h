#pragma once

#include "beacon_store.h"
#include "live_sources.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class LiveSession;
struct LiveSettings;

/// What runs beside a live session of the tool (the InfluxDB feed, sharing frames): made with
/// the session before it starts, told when it has ended.
class LiveCompanion {
public:
    virtual ~LiveCompanion() = default;
    /// The session has ended: says how it went on `err`; returns 1 when that is a failure.
    virtual int finish(std::ostream& err) = 0;
};
/// Makes a companion for `session`, whose settings are `settings`; nullptr for none.
using LiveCompanionMaker = std::function<std::unique_ptr<LiveCompanion>(
    LiveSession& session, const LiveSettings& settings, std::ostream& err)>;

/// What the command-line tool decodes live: one source, and where it records.
struct LiveToolOptions {
    std::optional<HostPort> server; ///< --kiss-tcp HOST:PORT
    std::string followLog;          ///< --follow LOG
    std::filesystem::path record;   ///< --record FILE; empty: the daily files
    /// What runs beside the session, in this order.
    std::vector<LiveCompanionMaker> companions;
};

/// Decodes the source into `state` until SIGINT or SIGTERM, calling `shown` with the
/// position of each beacon as it is appended; state changes go to `err`. Returns 0, or 1
/// when a frame could not be recorded or a companion failed.
int runLiveTool(const LiveToolOptions& options, DecodeState& state,
                const std::function<void(int position)>& shown, std::ostream& err);

} // namespace vesk
