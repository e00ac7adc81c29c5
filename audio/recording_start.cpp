#include "recording_start.h"

#include "stamp.h"

#include <string>

namespace vesk {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

/// The digits of `count` characters at `at` in `text`.
bool digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (!digit(text[i]))
            return false;
    return true;
}

/// The time that starts at `at`, as "YYYY-MM-DDTHH:MM:SS" and the index after it.
std::optional<std::pair<std::string, std::size_t>> timeAt(std::string_view name, std::size_t at) {
    std::string iso;
    std::size_t end = 0;
    if (digits(name, at, 4) && name.substr(at + 4, 1) == "-" && digits(name, at + 5, 2) &&
        name.substr(at + 7, 1) == "-" && digits(name, at + 8, 2) &&
        name.substr(at + 10, 1) == "T" && digits(name, at + 11, 2) && digits(name, at + 14, 2) &&
        digits(name, at + 17, 2)) {
        // The time's separators: both colons, or both hyphens as SatNOGS writes them.
        const char a = name[at + 13], b = name[at + 16];
        if (a != b || (a != ':' && a != '-'))
            return std::nullopt;
        iso = std::string(name.substr(at, 13)) + ':' + std::string(name.substr(at + 14, 2)) + ':' +
              std::string(name.substr(at + 17, 2));
        end = at + 19;
    } else if (digits(name, at, 8) && name.substr(at + 8, 1) == "T" && digits(name, at + 9, 6)) {
        const std::string_view d = name.substr(at, 8), t = name.substr(at + 9, 6);
        iso = std::string(d.substr(0, 4)) + '-' + std::string(d.substr(4, 2)) + '-' +
              std::string(d.substr(6, 2)) + 'T' + std::string(t.substr(0, 2)) + ':' +
              std::string(t.substr(2, 2)) + ':' + std::string(t.substr(4, 2));
        end = at + 15;
    } else {
        return std::nullopt;
    }
    return std::pair(iso, end);
}

} // namespace

std::optional<std::int64_t> startInFileName(std::string_view name) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (at > 0 && digit(name[at - 1]))
            continue;
        const auto found = timeAt(name, at);
        if (!found)
            continue;
        auto [iso, end] = *found;
        if (end + 1 < name.size() && name[end] == '.' && digit(name[end + 1])) {
            std::size_t fraction = end + 1;
            while (fraction < name.size() && digit(name[fraction]))
                ++fraction;
            if (fraction - end - 1 > 3)
                continue; // below the millisecond: not a fraction this reads
            iso += name.substr(end, fraction - end);
            end = fraction;
        }
        if (end < name.size() && name[end] == 'Z')
            ++end;
        else if (end < name.size() &&
                 (digit(name[end]) || name[end] == '+' ||
                  (name[end] == '-' && end + 1 < name.size() && digit(name[end + 1]))))
            continue; // part of a longer number, or a zone offset
        iso += 'Z';
        if (const auto millis = parseUtcMillis(iso))
            return millis;
    }
    return std::nullopt;
}

} // namespace vesk
