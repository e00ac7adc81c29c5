#pragma once

#include "run_state.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

/// Why nothing may be written at `target`: it is, or resolves through links to, a log of the
/// run (`state.logsRead`, and `state.currentFile`). Files are compared by device and inode, so
/// a hard link, a symbolic link or another spelling of a log's path are all caught. Returns
/// "it is the log LOG read by this run" naming that log, or nullopt when `target` is no log.
/// Every export (CSV, report, bitmap, PNG) asks this before it writes.
std::optional<QString> logAtTarget(const QString& target, const RunState& state);
/// The same over the native paths `logs`, for a command that keeps no RunState.
std::optional<QString> logAtTarget(const QString& target, const std::vector<std::string>& logs);

} // namespace vesk
