#pragma once

#include "analysis_views.h"
#include "channel_limits.h"
#include "limit_marks.h"

#include <optional>

namespace vesk {

/// What the main window keeps for its analysis: the limits the panel and the chart judge by,
/// and the analysis views, which follow the store model on their own.
struct WindowAnalysis {
    LoadedLimits limits;
    std::optional<UnixSeconds> missionStart;
    LimitBands bands;
    bool bandsDrawn = false;
    AnalysisViews* views = nullptr; ///< a child of the window
};

} // namespace vesk
