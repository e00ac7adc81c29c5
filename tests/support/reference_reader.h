#pragma once

// The oracle of the reader's tests and the fuzzer: a log read one byte at a time, each rule
// written out in the plainest way, sharing no code with the reader but the channel table.

#include "channel_table.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::testing {

/// The time of a stamp yyyy-mm-dd hh:mm:ss in UNIX seconds, when its fields name a real UTC
/// date and time; second 60 (a leap second) is the next minute's second 0.
inline std::optional<std::int64_t> referenceTime(const std::string& stamp) {
    if (stamp.size() != 19)
        return std::nullopt;
    const auto field = [&stamp](std::size_t at, std::size_t digits) {
        return std::stoi(stamp.substr(at, digits));
    };
    using namespace std::chrono;
    const year_month_day date{year(field(0, 4)), month(static_cast<unsigned>(field(5, 2))),
                              day(static_cast<unsigned>(field(8, 2)))};
    const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return duration_cast<seconds>(sys_days(date).time_since_epoch()).count() + hour * 3600 +
           minute * 60 + second;
}

struct ReferenceBeacon {
    std::array<std::uint8_t, channelCount> channelBytes{};
    std::string path;
    std::string stamp;                   ///< 19 characters, or empty
    std::string timeSource;              ///< "none", "text", "binary"
    std::optional<std::int64_t> seconds; ///< the stamp's time, if it names one
    bool operator==(const ReferenceBeacon&) const = default;
};

struct ReferenceLog {
    std::vector<std::vector<std::uint8_t>> frames; ///< every non-empty frame, unescaped
    std::vector<ReferenceBeacon> beacons;
    std::uint64_t textTimes = 0, binaryTimes = 0, others = 0, nearMisses = 0, badEscapes = 0,
                  bytesBeforeFirstFend = 0,
                  beaconsWithoutTime = 0; ///< beacons whose stamp names no time
    bool unterminated = false;
    std::string lastStamp, lastSource = "none"; ///< carried to the next log
};

/// Reads `bytes` as a log after `carried` (the log before it: its last time goes on).
inline ReferenceLog referenceRead(std::span<const std::uint8_t> bytes,
                                  const ReferenceLog* carried = nullptr) {
    ReferenceLog log;
    if (carried) {
        log.lastStamp = carried->lastStamp;
        log.lastSource = carried->lastSource;
    }
    const auto unescape = [&log](const std::vector<std::uint8_t>& raw) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != 0xDB) {
                out.push_back(raw[i]);
            } else if (i + 1 == raw.size()) {
                ++log.badEscapes;
                out.push_back(0xDB);
            } else if (raw[i + 1] == 0xDC) {
                out.push_back(0xC0);
                ++i;
            } else if (raw[i + 1] == 0xDD) {
                out.push_back(0xDB);
                ++i;
            } else {
                ++log.badEscapes;
                out.push_back(0xDB);
                out.push_back(raw[++i]);
            }
        }
        return out;
    };
    const auto isStampText = [](const std::vector<std::uint8_t>& f) {
        if (f.size() < 20)
            return false;
        const std::string form = "dddd-dd-dd dd:dd:dd";
        for (std::size_t i = 0; i < form.size(); ++i) {
            const char c = static_cast<char>(f[1 + i]);
            if (form[i] == 'd' ? !(c >= '0' && c <= '9') : c != form[i])
                return false;
        }
        return true;
    };
    const auto binaryStamp = [](const std::vector<std::uint8_t>& f) -> std::string {
        if (f.size() != 9 || f[0] != 0x09)
            return {};
        std::uint64_t u = 0;
        for (std::size_t i = 1; i < 9; ++i)
            u = u * 256 + f[i];
        const auto millis = static_cast<std::int64_t>(u);
        // Years 0 to 9999, as four digits hold them.
        if (millis < -62'167'219'200'000 || millis > 253'402'300'799'999)
            return {};
        using namespace std::chrono;
        const sys_time<milliseconds> t{milliseconds(millis)};
        const auto day = floor<days>(t);
        const year_month_day date{day};
        const hh_mm_ss time{floor<seconds>(t) - day};
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
        return text;
    };
    const auto handle = [&](const std::vector<std::uint8_t>& raw) {
        const std::vector<std::uint8_t> f = unescape(raw);
        if (f.empty())
            return;
        log.frames.push_back(f);
        if (f.size() == 48 && f[35] == 0xEE) {
            ReferenceBeacon b;
            for (int c = 0; c < channelCount; ++c)
                b.channelBytes[c] = f[ChannelTable[c].framePosition - 1];
            const auto call = [&](std::size_t from) {
                for (std::size_t i = from; i < from + 6; ++i) // b / 2, ties to even
                    b.path += static_cast<char>(static_cast<unsigned>(std::nearbyint(f[i] / 2.0)));
            };
            call(1);
            b.path += " -> ";
            call(8);
            b.stamp = log.lastStamp;
            b.timeSource = log.lastSource;
            b.seconds = referenceTime(b.stamp);
            if (!b.seconds)
                ++log.beaconsWithoutTime;
            log.beacons.push_back(b);
        } else if (isStampText(f)) {
            ++log.textTimes;
            log.lastStamp.assign(f.begin() + 1, f.begin() + 20);
            log.lastSource = "text";
        } else if (const std::string stamp = binaryStamp(f); !stamp.empty()) {
            ++log.binaryTimes;
            log.lastStamp = stamp;
            log.lastSource = "binary";
        } else {
            ++log.others;
            if (f.size() >= 36 && f[35] == 0xEE)
                ++log.nearMisses;
        }
    };
    bool seenFend = false;
    std::vector<std::uint8_t> raw;
    for (const std::uint8_t b : bytes) {
        if (b == 0xC0) {
            if (seenFend)
                handle(raw);
            seenFend = true;
            raw.clear();
        } else if (!seenFend) {
            ++log.bytesBeforeFirstFend;
        } else {
            raw.push_back(b);
        }
    }
    if (!raw.empty()) {
        log.unterminated = true;
        handle(raw);
    }
    return log;
}

} // namespace vesk::testing
