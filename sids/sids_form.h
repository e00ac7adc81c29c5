#pragma once

// The form a SiDS server takes for one frame (HTTP POST, application/x-www-form-urlencoded):
// noradID, source, timestamp, frame, locator, longitude, latitude, version.

#include "kiss.h"
#include "sids_settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// A reception time in UNIX milliseconds, UTC.
using UnixMillis = std::int64_t;

/// The frame's bytes in upper-case hexadecimal.
std::string upperHex(FrameBytes bytes);
/// The reception time as the form gives it: 2021-03-01T00:00:50.000Z; empty outside the years
/// 0 to 9999.
std::string sidsTimestamp(UnixMillis millis);
/// Degrees with three decimals and their hemisphere: 12.345E, 12.345W; 45.678N, 45.678S.
std::string longitudeText(double degrees);
std::string latitudeText(double degrees);
/// `text` percent-encoded for a form: letters, digits and -._~ stay, every other byte is %XX.
std::string formEncoded(std::string_view text);

/// The form of one frame: `frame` is its bytes without the KISS command byte.
std::string sidsForm(const SidsStation& station, FrameBytes frame, UnixMillis millis,
                     std::string_view version);

/// Frames to send, their bytes (without the KISS command byte) kept one after another.
class SidsFrameList {
public:
    void add(FrameBytes frame, UnixMillis millis);
    std::size_t size() const { return m_entries.size(); }
    FrameBytes frame(std::size_t i) const {
        return {m_bytes.data() + m_entries[i].offset, m_entries[i].size};
    }
    UnixMillis millis(std::size_t i) const { return m_entries[i].millis; }

private:
    struct Entry {
        std::size_t offset;
        std::size_t size;
        UnixMillis millis;
    };
    std::vector<std::uint8_t> m_bytes;
    std::vector<Entry> m_entries;
};

} // namespace vesk
