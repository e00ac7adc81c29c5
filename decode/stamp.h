#pragma once

// The one rule for reception times: which text is a stamp, which stamp is a time, and how
// times are written. The reader, the store, the chart, the analysis and the exports all ask
// here, so they never disagree about a beacon's time.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// Characters of a stamp: yyyy-mm-dd hh:mm:ss.
inline constexpr int stampLength = 19;

/// Seconds since 1970-01-01 00:00:00 UTC; noTime where there is none.
using UnixSeconds = std::int64_t;
inline constexpr UnixSeconds noTime = std::numeric_limits<UnixSeconds>::min();

/// A UTC date and time in the proleptic Gregorian calendar.
struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};
/// The UTC date and time of whole seconds since 1970 (any sign).
CivilTime civilTime(UnixSeconds seconds);
/// Seconds since 1970 of a civil UTC date and time; nullopt for one that does not exist.
/// Second 60 is a leap second: it counts as the next minute's second 0, so it sorts after
/// second 59, as POSIX time does.
std::optional<UnixSeconds> civilSeconds(std::int64_t year, int month, int day, int hour = 0,
                                        int minute = 0, int second = 0);

/// A stamp's 19 characters held by value.
class StampText {
public:
    StampText() = default;
    explicit StampText(const std::array<char, stampLength>& text) : m_text(text), m_length(19) {}
    const char* data() const { return m_text.data(); }
    std::size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }
    std::string_view view() const& { return {m_text.data(), m_length}; }
    std::string_view view() const&& = delete; // would dangle
    std::string str() const { return std::string(m_text.data(), m_length); }
    friend bool operator==(const StampText& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, stampLength> m_text{};
    std::uint8_t m_length = 0;
};

/// A reception time as a beacon keeps it: the fields of a stamp text (any values its digits
/// hold) and the milliseconds a binary time frame or a clock gives; or none. Stamps compare
/// in the order of their texts, so a leap second comes after second 59.
class Stamp {
public:
    Stamp() = default;
    /// The stamp of the 19 characters at `text` when they have the form dddd-dd-dd dd:dd:dd
    /// (digits and those separators; the values are not checked).
    static std::optional<Stamp> parse(const char* text);
    /// The stamp of UNIX milliseconds; nullopt outside the years 0 to 9999.
    static std::optional<Stamp> fromUnixMillis(std::int64_t millis);

    bool empty() const { return m_packed == 0; }
    /// The 19 characters yyyy-mm-dd hh:mm:ss; empty for no stamp.
    StampText text() const;
    /// Writes the 19 characters at `out`; the stamp must not be empty.
    void writeText(char* out) const;
    /// The 19 characters and ".mmm", 2021-03-01 00:00:48.003; empty for no stamp.
    std::string textWithMillis() const;
    /// The milliseconds below the second (0 for a text stamp).
    int millisecond() const { return static_cast<int>(m_packed & 0x3FF); }
    /// Its time, when its fields name a real date and time (month 13 or hour 24 do not).
    std::optional<UnixSeconds> seconds() const;
    /// seconds() or noTime.
    UnixSeconds secondsOrNone() const { return seconds().value_or(noTime); }

    friend bool operator==(const Stamp&, const Stamp&) = default;
    friend auto operator<=>(const Stamp&, const Stamp&) = default;

private:
    friend class StampClock;
    explicit Stamp(std::uint64_t packed) : m_packed(packed) {}
    // From the top: a set bit, then year, month, day, hour, minute, second, millisecond.
    std::uint64_t m_packed = 0;
};

/// Stamp::seconds() of many stamps, each day's date worked out once.
class StampClock {
public:
    UnixSeconds secondsOrNone(const Stamp& stamp);

private:
    std::uint64_t m_date = 0; // the date fields of the last stamp; 0 before the first
    std::optional<UnixSeconds> m_midnight;
};

/// The time of a stamp text of exactly 19 characters; noTime for any other text, one not of
/// the form, or one that names no real date and time.
UnixSeconds stampTime(std::string_view text);

/// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-ddThh:mm:ssZ" as UTC.
std::optional<UnixSeconds> parseUtc(std::string_view text);

/// Reads what parseUtc reads, and "yyyy-mm-ddThh:mm:ss.fZ" with one to three digits below
/// the second, as UNIX milliseconds.
std::optional<std::int64_t> parseUtcMillis(std::string_view text);

/// UNIX milliseconds as yyyy-mm-dd hh:mm:ss UTC; nullopt outside the years 0 to 9999.
std::optional<std::string> formatUtc(std::int64_t unixMillis);

/// Characters of an ISO 8601 UTC time, 2021-03-01T00:00:50Z.
inline constexpr int isoUtcLength = 20;
/// Writes the ISO 8601 form of `seconds` (years 0 to 9999) to `out`; false, writing
/// nothing, for noTime or a year outside that range.
bool writeIsoUtc(UnixSeconds seconds, char* out);
/// Characters of the same with milliseconds, 2021-03-01T00:00:48.003Z.
inline constexpr int isoUtcMillisLength = 24;
/// writeIsoUtc for many times, each day's date worked out once.
class IsoUtcWriter {
public:
    bool write(UnixSeconds seconds, char* out);
    /// The ISO 8601 form with `millisecond` (0 to 999) below the second; returns the
    /// characters written (isoUtcMillisLength), 0 where write() writes nothing.
    int writeMillis(UnixSeconds seconds, int millisecond, char* out);

private:
    std::int64_t m_day = 0;
    bool m_hasDay = false;
    std::array<char, isoUtcLength> m_text{}; // a time of m_day
};
/// The ISO 8601 form of `seconds`, empty where writeIsoUtc writes nothing.
std::string isoUtc(UnixSeconds seconds);
/// The same with milliseconds, 2021-03-01T00:00:48.003Z.
std::string isoUtcMillis(UnixSeconds seconds, int millisecond);
/// The same of UNIX milliseconds (any sign; the fraction counts forward from the second
/// before), 1'614'556'848'003 as 2021-03-01T00:00:48.003Z; empty outside the years 0 to 9999.
std::string isoUtcOfMillis(std::int64_t unixMillis);

} // namespace vesk
