#include "reception_time.h"

#include "kiss_reader.h"

#include <cstring>

namespace vesk {

namespace {

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

/// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<UnixSeconds> civilSeconds(int year, int month, int day, int hour, int minute,
                                        int second) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

UnixSeconds stampTime(std::string_view stamp) {
    if (stamp.size() != stampLength)
        return noTime;
    const auto seconds = parseUtc(stamp);
    return seconds ? *seconds : noTime;
}

UnixSeconds receptionTime(const BeaconList& beacons, int position) {
    if (position < 1 || position > beacons.beaconCount())
        return noTime;
    const StampText stamp = beacons.beacon(position).stamp();
    return stampTime(stamp.view());
}

std::vector<UnixSeconds> receptionTimes(const BeaconList& beacons) {
    const int count = beacons.beaconCount();
    std::vector<UnixSeconds> times(static_cast<std::size_t>(count));
    // Beacons after one time frame share its stamp: convert each run once.
    for (int k = 1; k <= count; ++k) {
        const BeaconList::Beacon b = beacons.beacon(k);
        const auto i = static_cast<std::size_t>(k - 1);
        if (k > 1 && b.sameStamp(beacons.beacon(k - 1))) {
            times[i] = times[i - 1];
        } else {
            const StampText stamp = b.stamp();
            times[i] = stampTime(stamp.view());
        }
    }
    return times;
}

std::optional<UnixSeconds> parseUtc(std::string_view text) {
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, year) ||
        !digits(text, 5, 2, month) || !digits(text, 8, 2, day))
        return std::nullopt;
    if (text.size() > 10) {
        if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z')
            text.remove_suffix(1);
        else if (text.size() != 19 || text[10] != ' ')
            return std::nullopt;
        if (text[13] != ':' || text[16] != ':' || !digits(text, 11, 2, hour) ||
            !digits(text, 14, 2, minute) || !digits(text, 17, 2, second))
            return std::nullopt;
    }
    return civilSeconds(year, month, day, hour, minute, second);
}

bool writeIsoUtc(UnixSeconds seconds, char* out) {
    // Years 0 to 9999: the four digits the form has room for.
    constexpr UnixSeconds first = -62'167'219'200, last = 253'402'300'799;
    if (seconds == noTime || seconds < first || seconds > last)
        return false;
    const CivilTime t = civilTime(seconds);
    const auto put = [](char* p, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            p[i] = static_cast<char>('0' + value % 10);
    };
    std::memcpy(out, "0000-00-00T00:00:00Z", isoUtcLength);
    put(out, static_cast<int>(t.year), 4);
    put(out + 5, t.month, 2);
    put(out + 8, t.day, 2);
    put(out + 11, t.hour, 2);
    put(out + 14, t.minute, 2);
    put(out + 17, t.second, 2);
    return true;
}

std::string isoUtc(UnixSeconds seconds) {
    char text[isoUtcLength];
    return writeIsoUtc(seconds, text) ? std::string(text, isoUtcLength) : std::string();
}

std::string_view timeSourceName(TimeSource source) {
    switch (source) {
    case TimeSource::TextFrame:
        return "text";
    case TimeSource::BinaryFrame:
        return "binary";
    case TimeSource::LiveClock:
        return "live";
    case TimeSource::None:
        break;
    }
    return "none";
}

} // namespace vesk
