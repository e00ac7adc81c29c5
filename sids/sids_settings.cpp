#include "sids_settings.h"

#include "channel_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk {

namespace {

/// A decimal number in the C locale, the whole text.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

/// Degrees as a signed number, or unsigned with its hemisphere letter ("45.678N").
std::optional<double> degrees(std::string_view text, char positive, char negative, double limit) {
    double sign = 1;
    if (!text.empty()) {
        const char last = static_cast<char>(text.back() & ~0x20); // upper case
        if (last == positive || last == negative) {
            sign = last == negative ? -1 : 1;
            text.remove_suffix(1);
            if (text.empty() || text.front() == '-' || text.front() == '+')
                return std::nullopt;
        }
    }
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto value = number(text);
    if (!value || std::fabs(*value) > limit)
        return std::nullopt;
    return sign * *value;
}

bool callsignChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/';
}

} // namespace

SidsSettings parseSidsSettings(std::string_view text) {
    SidsSettings s;
    const auto given = [&](const char* key) -> std::optional<std::string> {
        auto value = confValue(text, key);
        if (value && value->empty())
            value.reset(); // "KEY =" says nothing
        if (!value)
            s.missing.emplace_back(key);
        return value;
    };
    const auto wrong = [&](const char* key, const std::string& value, const char* what) {
        s.problems.push_back(std::string(key) + " \"" + value + "\" is not " + what);
    };
    SidsStation station;
    const auto callsign = given("CALLSIGN");
    if (callsign) {
        if (callsign->size() > 20 || !std::all_of(callsign->begin(), callsign->end(), callsignChar))
            wrong("CALLSIGN", *callsign, "a callsign (letters, digits, - and /)");
        else
            station.callsign = *callsign;
    }
    if (const auto latitude = given("LATITUDE")) {
        if (const auto value = degrees(*latitude, 'N', 'S', 90))
            station.latitude = *value;
        else
            wrong("LATITUDE", *latitude,
                  "a latitude (degrees from -90 to 90, or 45.678N, 45.678S)");
    }
    if (const auto longitude = given("LONGITUDE")) {
        if (const auto value = degrees(*longitude, 'E', 'W', 180))
            station.longitude = *value;
        else
            wrong("LONGITUDE", *longitude,
                  "a longitude (degrees from -180 to 180, or 12.345E, 12.345W)");
    }
    if (const auto id = given("NORAD_ID")) {
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), value);
        if (ec != std::errc() || end != id->data() + id->size() || value == 0 ||
            value > 999'999'999)
            wrong("NORAD_ID", *id, "a NORAD catalogue number (1 to 999999999)");
        else
            station.noradId = value;
    }
    if (s.missing.empty() && s.problems.empty())
        s.station = station;
    if (auto url = confValue(text, "SIDS_URL"); url && !url->empty())
        s.url = std::move(url);
    if (const auto rate = confValue(text, "SIDS_RATE")) {
        const auto value = number(*rate);
        if (value && *value >= 0)
            s.rate = *value;
        else
            wrong("SIDS_RATE", *rate, "a number of frames a second (0 for no limit)");
    }
    // A wrong MISSION_START would turn the time check off: nothing is sent with one.
    MissionStart start = readMissionStart(text);
    s.missionStart = start.time;
    if (start.problem)
        s.problems.push_back(std::move(*start.problem));
    return s;
}

SidsSettings loadSidsSettings(const std::filesystem::path& configFolder,
                              const std::filesystem::path& settingsFolder) {
    const auto conf = findConfigFile(configFolder, settingsFolder, "conf.ini");
    if (conf.empty())
        return parseSidsSettings({});
    const auto text = readTextFile(conf);
    SidsSettings s = parseSidsSettings(text.value_or(std::string()));
    s.confFile = conf;
    if (!text)
        s.problems.insert(s.problems.begin(), "cannot read " + conf.string());
    return s;
}

std::string SidsSettings::whatIsMissing(const std::vector<std::filesystem::path>& lookedIn) const {
    if (station && problems.empty())
        return {};
    std::string text = "nothing is sent: ";
    if (confFile.empty()) {
        text += "no conf.ini";
        std::string folders;
        for (const auto& folder : lookedIn)
            if (!folder.empty())
                folders += (folders.empty() ? "" : " or ") + folder.string();
        if (!folders.empty())
            text += " in " + folders;
        text += "; it must set CALLSIGN, LATITUDE, LONGITUDE and NORAD_ID";
        return text;
    }
    std::string parts;
    if (!missing.empty()) {
        parts = confFile.string() + " sets no ";
        for (std::size_t i = 0; i < missing.size(); ++i)
            parts += (i == 0 ? "" : i + 1 == missing.size() ? " and no " : ", no ") + missing[i];
    }
    for (const std::string& problem : problems)
        parts += (parts.empty() ? "" : "; ") + problem;
    return text + parts;
}

} // namespace vesk
