#include "stamp.h"

#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

constexpr int yearShift = 45, monthShift = 38, dayShift = 31, hourShift = 24, minuteShift = 17,
              secondShift = 10;
constexpr std::uint64_t present = std::uint64_t{1} << 63;

bool leapYear(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t year, int month) {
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

void put(char* p, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        p[i] = static_cast<char>('0' + value % 10);
}

std::uint64_t pack(std::int64_t year, int month, int day, int hour, int minute, int second,
                   int millisecond) {
    return present | static_cast<std::uint64_t>(year) << yearShift |
           static_cast<std::uint64_t>(month) << monthShift |
           static_cast<std::uint64_t>(day) << dayShift |
           static_cast<std::uint64_t>(hour) << hourShift |
           static_cast<std::uint64_t>(minute) << minuteShift |
           static_cast<std::uint64_t>(second) << secondShift |
           static_cast<std::uint64_t>(millisecond);
}

} // namespace

CivilTime civilTime(UnixSeconds unixSeconds) {
    std::int64_t days = unixSeconds / 86400;
    std::int64_t secondOfDay = unixSeconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0),         month,
            static_cast<int>(doy - (153 * mp + 2) / 5 + 1), static_cast<int>(secondOfDay / 3600),
            static_cast<int>(secondOfDay / 60 % 60),        static_cast<int>(secondOfDay % 60)};
}

std::optional<UnixSeconds> civilSeconds(std::int64_t year, int month, int day, int hour, int minute,
                                        int second) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<Stamp> Stamp::parse(const char* t) {
    // One test at the end, not one a character: time frames and others alternate.
    bool form = (t[4] == '-') & (t[7] == '-') & (t[10] == ' ') & (t[13] == ':') & (t[16] == ':');
    const auto digit = [&form](char c) {
        const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
        form &= d <= 9;
        return static_cast<int>(d);
    };
    const auto two = [&](int at) {
        return digit(t[at]) * 10 + digit(t[at + 1]);
    };
    const int year = two(0) * 100 + two(2);
    const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
    if (!form)
        return std::nullopt;
    return Stamp(pack(year, month, day, hour, minute, second, 0));
}

std::optional<Stamp> Stamp::fromUnixMillis(std::int64_t millis) {
    // Floor division, so times before 1970 fall on the right second.
    std::int64_t seconds = millis / 1000;
    int below = static_cast<int>(millis % 1000);
    if (below < 0) {
        below += 1000;
        --seconds;
    }
    const CivilTime t = civilTime(seconds);
    if (t.year < 0 || t.year > 9999)
        return std::nullopt;
    return Stamp(pack(t.year, t.month, t.day, t.hour, t.minute, t.second, below));
}

void Stamp::writeText(char* out) const {
    const auto field = [this](int shift, std::uint64_t mask) {
        return m_packed >> shift & mask;
    };
    put(out, field(yearShift, 0x3FFF), 4);
    out[4] = '-';
    put(out + 5, field(monthShift, 0x7F), 2);
    out[7] = '-';
    put(out + 8, field(dayShift, 0x7F), 2);
    out[10] = ' ';
    put(out + 11, field(hourShift, 0x7F), 2);
    out[13] = ':';
    put(out + 14, field(minuteShift, 0x7F), 2);
    out[16] = ':';
    put(out + 17, field(secondShift, 0x7F), 2);
}

std::string Stamp::textWithMillis() const {
    if (empty())
        return {};
    std::string text(stampLength + 4, '.');
    writeText(text.data());
    put(text.data() + stampLength + 1, static_cast<std::uint64_t>(millisecond()), 3);
    return text;
}

StampText Stamp::text() const {
    if (empty())
        return {};
    std::array<char, stampLength> text;
    writeText(text.data());
    return StampText(text);
}

std::optional<UnixSeconds> Stamp::seconds() const {
    if (empty())
        return std::nullopt;
    const auto field = [this](int shift) {
        return static_cast<int>(m_packed >> shift & 0x7F);
    };
    return civilSeconds(static_cast<std::int64_t>(m_packed >> yearShift & 0x3FFF),
                        field(monthShift), field(dayShift), field(hourShift), field(minuteShift),
                        field(secondShift));
}

UnixSeconds StampClock::secondsOrNone(const Stamp& stamp) {
    if (stamp.empty())
        return noTime;
    constexpr std::uint64_t dateMask = ~((std::uint64_t{1} << dayShift) - 1);
    const std::uint64_t date = stamp.m_packed & dateMask;
    if (date != m_date) {
        m_date = date;
        m_midnight = Stamp(date).seconds();
    }
    const auto field = [&stamp](int shift) {
        return static_cast<int>(stamp.m_packed >> shift & 0x7F);
    };
    const int hour = field(hourShift), minute = field(minuteShift), second = field(secondShift);
    if (!m_midnight || hour > 23 || minute > 59 || second > 60)
        return noTime;
    return *m_midnight + hour * 3600 + minute * 60 + second;
}

UnixSeconds stampTime(std::string_view text) {
    if (text.size() != stampLength)
        return noTime;
    const auto stamp = Stamp::parse(text.data());
    return stamp ? stamp->secondsOrNone() : noTime;
}

std::optional<UnixSeconds> parseUtc(std::string_view text) {
    // The stamp's form, with a T and a Z, or the date alone at midnight.
    std::array<char, stampLength> stamp;
    if (text.size() == 10) {
        std::copy(text.begin(), text.end(), stamp.begin());
        std::copy_n("T00:00:00", 9, stamp.begin() + 10);
    } else if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z') {
        std::copy_n(text.begin(), stampLength, stamp.begin());
    } else if (text.size() == stampLength && text[10] == ' ') {
        std::copy(text.begin(), text.end(), stamp.begin());
    } else {
        return std::nullopt;
    }
    stamp[10] = ' ';
    const auto parsed = Stamp::parse(stamp.data());
    return parsed ? parsed->seconds() : std::nullopt;
}

std::optional<std::int64_t> parseUtcMillis(std::string_view text) {
    // The fraction sits between the seconds and the Z: the rest is parseUtc's form.
    int millis = 0;
    if (text.size() > 21 && text.size() <= 24 && text[19] == '.' && text.back() == 'Z') {
        const std::string_view digits = text.substr(20, text.size() - 21);
        int scale = 100;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            millis += (c - '0') * scale;
            scale /= 10;
        }
        std::string whole(text.substr(0, 19));
        whole += 'Z';
        const auto seconds = parseUtc(whole);
        return seconds ? std::optional(*seconds * 1000 + millis) : std::nullopt;
    }
    const auto seconds = parseUtc(text);
    return seconds ? std::optional(*seconds * 1000) : std::nullopt;
}

std::optional<std::string> formatUtc(std::int64_t unixMillis) {
    const auto stamp = Stamp::fromUnixMillis(unixMillis);
    if (!stamp)
        return std::nullopt;
    return stamp->text().str();
}

bool writeIsoUtc(UnixSeconds seconds, char* out) {
    // Years 0 to 9999: the four digits the form has room for.
    constexpr UnixSeconds first = -62'167'219'200, last = 253'402'300'799;
    if (seconds == noTime || seconds < first || seconds > last)
        return false;
    const CivilTime t = civilTime(seconds);
    std::memcpy(out, "0000-00-00T00:00:00Z", isoUtcLength);
    put(out, static_cast<std::uint64_t>(t.year), 4);
    put(out + 5, static_cast<std::uint64_t>(t.month), 2);
    put(out + 8, static_cast<std::uint64_t>(t.day), 2);
    put(out + 11, static_cast<std::uint64_t>(t.hour), 2);
    put(out + 14, static_cast<std::uint64_t>(t.minute), 2);
    put(out + 17, static_cast<std::uint64_t>(t.second), 2);
    return true;
}

bool IsoUtcWriter::write(UnixSeconds seconds, char* out) {
    if (seconds == noTime)
        return false;
    const std::int64_t day = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    if (!m_hasDay || day != m_day) {
        if (!writeIsoUtc(seconds, m_text.data()))
            return false;
        m_hasDay = true;
        m_day = day;
    }
    // The writable range is whole days: a day written once holds only times it can write.
    const auto second = static_cast<std::uint64_t>(seconds - day * 86400);
    put(m_text.data() + 11, second / 3600, 2);
    put(m_text.data() + 14, second / 60 % 60, 2);
    put(m_text.data() + 17, second % 60, 2);
    std::copy(m_text.begin(), m_text.end(), out);
    return true;
}

int IsoUtcWriter::writeMillis(UnixSeconds seconds, int millisecond, char* out) {
    if (millisecond < 0 || millisecond > 999 || !write(seconds, out))
        return 0;
    // The Z moves behind the fraction.
    out[19] = '.';
    put(out + 20, static_cast<std::uint64_t>(millisecond), 3);
    out[23] = 'Z';
    return isoUtcMillisLength;
}

std::string isoUtcMillis(UnixSeconds seconds, int millisecond) {
    char text[isoUtcMillisLength];
    IsoUtcWriter writer;
    const int n = writer.writeMillis(seconds, millisecond, text);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string isoUtcOfMillis(std::int64_t unixMillis) {
    // Milliseconds below the second are never negative, also before 1970.
    std::int64_t seconds = unixMillis / 1000;
    int millisecond = static_cast<int>(unixMillis % 1000);
    if (millisecond < 0) {
        --seconds;
        millisecond += 1000;
    }
    return isoUtcMillis(seconds, millisecond);
}

std::string isoUtc(UnixSeconds seconds) {
    char text[isoUtcLength];
    return writeIsoUtc(seconds, text) ? std::string(text, isoUtcLength) : std::string();
}

} // namespace vesk
