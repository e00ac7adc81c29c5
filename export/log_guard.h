#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

/// Why nothing may be written at `target`: it is, or resolves through links to, one of `logs`
/// (native paths of the logs the run has read). Files are compared by device and inode, so a
/// hard link, a symbolic link or another spelling of a log's path are all caught. Returns
/// "it is the log LOG read by this run" naming that log, or nullopt when `target` is no log.
std::optional<QString> logAtTarget(const QString& target, const std::vector<std::string>& logs);

} // namespace vesk
