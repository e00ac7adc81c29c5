#pragma once

// The command-line tool's --sids: the frames of logs, or of a live session, to a SiDS server.

#include "live_tool.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

struct SidsToolOptions {
    bool enabled = false;           ///< --sids
    std::optional<std::string> url; ///< --sids URL
    bool dryRun = false;            ///< --sids-dry-run
    bool anyTime = false;           ///< --sids-any-time
    bool allFrames = false;         ///< --sids-all-frames
};

/// Whether an argument after --sids is its URL: it names a scheme ("https://...").
bool looksLikeUrl(std::string_view text);
/// Why a URL given on the command line cannot be used; empty when it can.
std::string sidsUrlRefusal(const std::string& url);

/// Where conf.ini is looked for, and where the ledger and the live queue are kept.
struct SidsPlaces {
    std::filesystem::path configFolder;
    std::filesystem::path settingsFolder;
    std::filesystem::path dataFolder; ///< empty: the user's data folder
};

/// A log named on the command line: its path to read, and its name as given.
struct SidsToolLog {
    std::filesystem::path path;
    std::string given;
    bool standardInput = false;
};

/// Sends the frames of `logs` (in reading order), or with a dry run writes what would be sent;
/// the report (or the dry run's lines) goes to `write`, messages to `err`. Returns the exit
/// status: 0, or 1 when a log could not be read, nothing may be sent, or a frame was refused
/// or not sent.
int runSidsTool(const SidsToolOptions& options, std::span<const SidsToolLog> logs,
                const SidsPlaces& places, const std::function<void(std::string_view)>& write,
                std::ostream& err);

/// Readies sharing for a live session: opens the ledger and the queue and sets
/// `live.companions`. Returns 0, or 1 with the reason on `err` when nothing may be sent.
int prepareSidsLive(const SidsToolOptions& options, const SidsPlaces& places, std::ostream& err,
                    LiveToolOptions& live);

} // namespace vesk
