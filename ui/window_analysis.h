#pragma once

#include "beacon_table.h"
#include "channel_limits.h"
#include "duplicates.h"
#include "limit_marks.h"
#include "log_health_view.h"
#include "pass_list.h"
#include "passes.h"

#include <QPointer>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace vesk {

/// What the main window keeps for its analysis: the limits, each log's health, the merged
/// duplicates and the views. The window owns it; the views read the window's store.
struct WindowAnalysis {
    LoadedLimits limits;
    std::optional<UnixSeconds> missionStart;
    /// The logs of the last open that were read, in reading order (the store's logs()).
    std::vector<LogHealth> logs;
    /// The gap that starts a new pass (the pass list's choice).
    UnixSeconds passGap = defaultPassGapSeconds;
    /// Filled while View > Merge Duplicates is on.
    Duplicates duplicates;
    LimitBands bands;
    bool bandsDrawn = false;
    /// The store's count when the views were last filled; -1 after the store was emptied.
    int seenCount = -1;

    QPointer<BeaconTable> table;
    QPointer<LogHealthView> health;
    QPointer<PassList> passes;
};

} // namespace vesk
