#pragma once

#include <QString>
#include <string>
#include <vector>

namespace vesk {

/// A log that could not be read, and why.
struct UnreadLog {
    std::string path;   ///< native bytes, as the user named it
    std::string reason; ///< the system's text ("Is a directory")
};

/// The outcome of reading `total` logs of which `unread` failed, for the status line and the
/// tool's standard error: "2 of 3 logs read; rel/dir.kss: Is a directory", one
/// "; PATH: REASON" per unread log, the path as the user named it (two logs of one name in
/// different folders stay apart). Empty when every log was read.
QString logsReadMessage(std::size_t total, const std::vector<UnreadLog>& unread);

} // namespace vesk
