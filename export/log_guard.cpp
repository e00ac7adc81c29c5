#include "log_guard.h"

#include "file_names.h"

#include <filesystem>
#include <sys/stat.h>

namespace vesk {

namespace {

std::optional<QString> logAtTarget(const QString& target, const std::vector<std::string>& logs,
                                   const std::string& currentFile) {
    const std::string native = nativeFileName(target);
    struct stat targetStat;
    const bool exists = ::stat(native.c_str(), &targetStat) == 0;
    const auto collides = [&](const std::string& log) {
        struct stat logStat;
        // A name is enough while neither file exists yet, or the log has gone since.
        const bool same =
            exists && ::stat(log.c_str(), &logStat) == 0
                ? logStat.st_dev == targetStat.st_dev && logStat.st_ino == targetStat.st_ino
                : log == native;
        return same;
    };
    for (const std::string& log : logs)
        if (collides(log))
            return QStringLiteral("it is the log %1 read by this run").arg(fileNameText(log));
    if (!currentFile.empty() && collides(currentFile))
        return QStringLiteral("it is the log %1 read by this run").arg(fileNameText(currentFile));
    return std::nullopt;
}

} // namespace

std::optional<QString> logAtTarget(const QString& target, const RunState& state) {
    return logAtTarget(target, state.logsRead, state.currentFile);
}

std::optional<QString> logAtTarget(const QString& target, const std::vector<std::string>& logs) {
    return logAtTarget(target, logs, {});
}

std::vector<std::string> logsToGuard(const std::vector<std::string>& logs,
                                     const std::vector<LogOutcome>& outcomes) {
    std::vector<std::string> guarded;
    for (std::size_t i = 0; i < outcomes.size() && i < logs.size(); ++i) {
        std::error_code ec;
        if (!outcomes[i].error || std::filesystem::exists(logs[i], ec))
            guarded.push_back(logs[i]);
    }
    return guarded;
}

} // namespace vesk
