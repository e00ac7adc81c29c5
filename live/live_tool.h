#pragma once

#include "beacon_store.h"
#include "live_sources.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace vesk {

class LiveSession;

/// What runs beside a live session of the tool (sharing its frames): made with the session
/// before it starts, told when it has ended.
class LiveCompanion {
public:
    virtual ~LiveCompanion() = default;
    /// The session has ended: says how it went on `err`; returns 1 when that is a failure.
    virtual int finish(std::ostream& err) = 0;
};

/// What the command-line tool decodes live: one source, and where it records.
struct LiveToolOptions {
    std::optional<HostPort> server; ///< --kiss-tcp HOST:PORT
    std::string followLog;          ///< --follow LOG
    std::filesystem::path record;   ///< --record FILE; empty: the daily files
    /// Makes what runs beside the session, if anything; nullptr for nothing.
    std::function<std::unique_ptr<LiveCompanion>(LiveSession& session, std::ostream& err)>
        companion;
};

/// Decodes the source into `state` until SIGINT or SIGTERM, calling `shown` with the
/// position of each beacon as it is appended; state changes go to `err`. Returns 0, or 1
/// when a frame could not be recorded (or the companion failed).
int runLiveTool(const LiveToolOptions& options, DecodeState& state,
                const std::function<void(int position)>& shown, std::ostream& err);

} // namespace vesk
