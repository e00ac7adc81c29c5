#pragma once

#include "log_reader.h"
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

/// The logs of a read (native paths, with the read's `outcomes`) that no export may replace:
/// those read and those that failed part-way; a log that is not there was never read.
std::vector<std::string> logsToGuard(const std::vector<std::string>& logs,
                                     const std::vector<LogOutcome>& outcomes);

} // namespace vesk
