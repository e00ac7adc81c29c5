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
struct LiveSettings;

/// What the command-line tool decodes live: one source, and where it records.
struct LiveToolOptions {
    std::optional<HostPort> server; ///< --kiss-tcp HOST:PORT
    std::string followLog;          ///< --follow LOG
    std::filesystem::path record;   ///< --record FILE; empty: the daily files
};

/// What the tool's live run feeds besides the dump (the InfluxDB feed), made with the session.
class LiveAttachment {
public:
    virtual ~LiveAttachment() = default;
    /// Once the source has stopped: ends its work, says so on `err`; the exit status it asks
    /// for (0, or 1 when something was lost).
    virtual int finish(std::ostream& err) = 0;
};
using LiveAttach = std::function<std::unique_ptr<LiveAttachment>(LiveSession& session,
                                                                 const LiveSettings& settings)>;

/// Decodes the source into `state` until SIGINT or SIGTERM, calling `shown` with the
/// position of each beacon as it is appended; state changes go to `err`. Returns 0, or 1
/// when a frame could not be recorded (or `attach`'s attachment asks for it).
int runLiveTool(const LiveToolOptions& options, DecodeState& state,
                const std::function<void(int position)>& shown, std::ostream& err,
                const LiveAttach& attach = {});

} // namespace vesk
