#pragma once

#include "channel_table.h"
#include "stamp.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The safe ranges of one channel, in engineering units; a missing limit is open.
struct ChannelLimits {
    std::optional<double> redLow, yellowLow, yellowHigh, redHigh;
    bool any() const { return redLow || yellowLow || yellowHigh || redHigh; }
};

using Limits = std::array<ChannelLimits, channelCount>;

/// Where a value stands against its channel's limits. A value equal to a limit is inside;
/// each value is in exactly one zone, so a red value is not counted as yellow as well.
enum class LimitZone : std::uint8_t { Normal, YellowLow, YellowHigh, RedLow, RedHigh };
inline constexpr int limitZoneCount = 5;

enum class LimitLevel : std::uint8_t { Normal, Yellow, Red };

/// The one judgement the window and the tool share.
LimitZone judge(const ChannelLimits& limits, double value);
LimitLevel levelOf(LimitZone zone);
/// "red low", "yellow low", "yellow high", "red high", "normal".
std::string_view zoneName(LimitZone zone);

struct LimitsProblem {
    int line = 0; ///< from 1
    std::string reason;
};

/// A limits file as read: the limits of the lines that were sound, and what was wrong with
/// the others (those lines are skipped).
struct LimitsFile {
    Limits limits{};
    std::vector<LimitsProblem> problems;
    bool any() const;
};

/// Reads the text of limits.ini. One channel a line, by caption (without regard to case):
///   Caption = red low, yellow low, yellow high, red high
/// Fields may be left empty and trailing ones left out; "#" and ";" start a comment line;
/// "[section]" lines and empty lines are ignored. Numbers use a decimal point.
LimitsFile parseLimits(std::string_view text);

/// The name of the limits file.
inline constexpr char limitsFileName[] = "limits.ini";

/// The user's configuration folder of this program: $XDG_CONFIG_HOME/vesk-decoder, or
/// ~/.config/vesk-decoder; empty when neither variable is set.
std::filesystem::path userSettingsFolder();
/// The first of `configFolder`/name and `programFolder`/name that exists; empty for none.
std::filesystem::path findConfigFile(const std::filesystem::path& configFolder,
                                     const std::filesystem::path& programFolder,
                                     std::string_view name);

/// A limits file read from disk; `path` is empty when there is none.
struct LoadedLimits {
    std::filesystem::path path;
    LimitsFile file;
    std::optional<std::string> readError; ///< set when the file exists but cannot be read
};
LoadedLimits loadLimits(const std::filesystem::path& configFolder,
                        const std::filesystem::path& programFolder);

/// The one-line report of a problem: "limits.ini line 3: reason".
std::string describeProblem(const LimitsProblem& problem);

/// The value of `key` in the text of conf.ini: the last line "KEY = value" that names it,
/// the key compared without case, the value trimmed of spaces; lines starting with # are
/// comments. nullopt when no line names the key.
std::optional<std::string> confValue(std::string_view confText, std::string_view key);

/// MISSION_START of conf.ini ("yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss", UTC), read from the
/// lines of the file; the key is compared without case, the value trimmed of spaces.
/// Returns the text of the value, or nullopt when the key is absent.
std::optional<std::string> missionStartText(std::string_view confText);

/// MISSION_START of conf.ini read as a time, as the tool and the SiDS path read it.
struct MissionStart {
    std::optional<UnixSeconds> time; ///< when the key is given and its value is a date
    /// When the key is given and its value is no date: MISSION_START "value" is not a date
    /// (yyyy-mm-dd or yyyy-mm-dd hh:mm:ss).
    std::optional<std::string> problem;
};
/// Neither set when the key is absent.
MissionStart readMissionStart(std::string_view confText);

/// Settings files are read this far, no further: a settings file is never larger.
inline constexpr std::size_t settingsReadLimit = 64 * 1024;

/// Reads a settings file: its whole lines within the first settingsReadLimit bytes, without a
/// UTF-8 byte-order mark; nullopt when it cannot be read. `cut` says whether more followed.
std::optional<std::string> readTextFile(const std::filesystem::path& path, bool* cut = nullptr);

} // namespace vesk
