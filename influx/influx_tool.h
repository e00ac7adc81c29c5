#pragma once

#include "influx_feed.h"
#include "live_tool.h"

#include <iosfwd>
#include <memory>

namespace vesk {

/// The tool's InfluxDB feed on `session`: each beacon's point queued and sent; a new error,
/// and the feed's state at the end, go to `err` ("vesk-decoder-cli: InfluxDB ...").
std::unique_ptr<LiveCompanion> attachInfluxFeed(LiveSession& session, InfluxSettings settings,
                                                std::ostream& err);

} // namespace vesk
