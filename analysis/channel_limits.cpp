#include "channel_limits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vesk {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameCaption(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

/// Calls `onLine(number, text)` for each line of `text` (LF or CR LF ends).
template <class OnLine> void forEachLine(std::string_view text, OnLine onLine) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        onLine(++number, line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

LimitZone judge(const ChannelLimits& l, double value) {
    if (l.redLow && value < *l.redLow)
        return LimitZone::RedLow;
    if (l.redHigh && value > *l.redHigh)
        return LimitZone::RedHigh;
    if (l.yellowLow && value < *l.yellowLow)
        return LimitZone::YellowLow;
    if (l.yellowHigh && value > *l.yellowHigh)
        return LimitZone::YellowHigh;
    return LimitZone::Normal;
}

LimitLevel levelOf(LimitZone zone) {
    switch (zone) {
    case LimitZone::RedLow:
    case LimitZone::RedHigh:
        return LimitLevel::Red;
    case LimitZone::YellowLow:
    case LimitZone::YellowHigh:
        return LimitLevel::Yellow;
    case LimitZone::Normal:
        break;
    }
    return LimitLevel::Normal;
}

std::string_view zoneName(LimitZone zone) {
    switch (zone) {
    case LimitZone::RedLow:
        return "red low";
    case LimitZone::YellowLow:
        return "yellow low";
    case LimitZone::YellowHigh:
        return "yellow high";
    case LimitZone::RedHigh:
        return "red high";
    case LimitZone::Normal:
        break;
    }
    return "normal";
}

bool LimitsFile::any() const {
    for (const ChannelLimits& l : limits)
        if (l.any())
            return true;
    return false;
}

LimitsFile parseLimits(std::string_view text) {
    LimitsFile file;
    std::array<int, channelCount> seenOn{};
    forEachLine(text, [&](int number, std::string_view raw) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';' ||
            (line.front() == '[' && line.back() == ']'))
            return;
        const auto problem = [&](std::string reason) {
            file.problems.push_back({number, std::move(reason)});
        };
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return problem("no \"=\" between caption and limits");
        const std::string_view caption = trim(line.substr(0, equals));
        int channel = -1;
        for (int c = 0; c < channelCount; ++c)
            if (sameCaption(caption, ChannelTable[c].caption))
                channel = c;
        if (channel < 0)
            return problem("no channel is called \"" + std::string(caption) + "\"");
        std::array<std::optional<double>, 4> numbers;
        std::string_view rest = line.substr(equals + 1);
        for (int field = 0;; ++field) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = trim(rest.substr(0, comma));
            if (field >= 4) {
                if (!item.empty() || comma != std::string_view::npos)
                    return problem("more than four limits");
                break;
            }
            if (!item.empty()) {
                double value = 0;
                const auto [end, ec] =
                    std::from_chars(item.data(), item.data() + item.size(), value);
                if (ec != std::errc() || end != item.data() + item.size() || !std::isfinite(value))
                    return problem("\"" + std::string(item) + "\" is not a number");
                numbers[field] = value;
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        std::optional<double> previous;
        for (const auto& n : numbers) {
            if (n && previous && *n < *previous)
                return problem("limits must not decrease: red low, yellow low, yellow high, "
                               "red high");
            if (n)
                previous = n;
        }
        if (seenOn[channel])
            return problem("\"" + std::string(ChannelTable[channel].caption) +
                           "\" already has limits on line " + std::to_string(seenOn[channel]));
        seenOn[channel] = number;
        file.limits[channel] = {numbers[0], numbers[1], numbers[2], numbers[3]};
    });
    return file;
}

std::filesystem::path userSettingsFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "vesk-decoder";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "vesk-decoder";
    return {};
}

std::filesystem::path findConfigFile(const std::filesystem::path& configFolder,
                                     const std::filesystem::path& programFolder,
                                     std::string_view name) {
    for (const auto* folder : {&configFolder, &programFolder}) {
        if (folder->empty())
            continue;
        std::error_code ec;
        const auto path = *folder / name;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return {};
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, bool* cut) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(settingsReadLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    const bool longer = text.size() > settingsReadLimit;
    if (longer) // whole lines only: a line cut at the limit could say something else
        text.resize(text.rfind('\n', settingsReadLimit - 1) + 1);
    if (cut)
        *cut = longer;
    if (text.starts_with("\xEF\xBB\xBF")) // written by editors that mark UTF-8
        text.erase(0, 3);
    return text;
}

LoadedLimits loadLimits(const std::filesystem::path& configFolder,
                        const std::filesystem::path& programFolder) {
    LoadedLimits loaded;
    loaded.path = findConfigFile(configFolder, programFolder, limitsFileName);
    if (loaded.path.empty())
        return loaded;
    bool cut = false;
    if (const auto text = readTextFile(loaded.path, &cut))
        loaded.file = parseLimits(*text);
    else
        loaded.readError = "cannot read " + loaded.path.string();
    if (cut)
        loaded.readError = loaded.path.string() + " is longer than " +
                           std::to_string(settingsReadLimit / 1024) + " KiB: only its first " +
                           std::to_string(settingsReadLimit / 1024) + " KiB were read";
    return loaded;
}

std::string describeProblem(const LimitsProblem& problem) {
    return std::string(limitsFileName) + " line " + std::to_string(problem.line) + ": " +
           problem.reason;
}

std::optional<std::string> confValue(std::string_view confText, std::string_view key) {
    std::optional<std::string> value;
    forEachLine(confText, [&](int, std::string_view line) {
        if (line.empty() || line.front() == '#')
            return;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return;
        if (sameCaption(trim(line.substr(0, equals)), key))
            value = std::string(trim(line.substr(equals + 1)));
    });
    return value;
}

std::optional<std::string> missionStartText(std::string_view confText) {
    return confValue(confText, "MISSION_START");
}

MissionStart readMissionStart(std::string_view confText) {
    MissionStart start;
    if (const auto text = missionStartText(confText)) {
        start.time = parseUtc(*text);
        if (!start.time)
            start.problem =
                "MISSION_START \"" + *text + "\" is not a date (yyyy-mm-dd or yyyy-mm-dd hh:mm:ss)";
    }
    return start;
}

} // namespace vesk
