#include "sids_form.h"

#include <QByteArray>
#include <charconv>
#include <cmath>

namespace vesk {

std::string upperHex(FrameBytes bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(2 * bytes.size(), '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string sidsTimestamp(UnixMillis millis) {
    return isoUtcOfMillis(millis);
}

namespace {

std::string degreesText(double degrees, char positive, char negative) {
    const double rounded = std::round(degrees * 1000) / 1000;
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, std::fabs(rounded), std::chars_format::fixed, 3);
    // The hemisphere of what is written: -0.0004 is 0.000 and has none to the west.
    return std::string(text, end.ptr) + (rounded < 0 ? negative : positive);
}

} // namespace

std::string longitudeText(double degrees) {
    return degreesText(degrees, 'E', 'W');
}

std::string latitudeText(double degrees) {
    return degreesText(degrees, 'N', 'S');
}

std::string formEncoded(std::string_view text) {
    // Qt keeps the unreserved characters (letters, digits, -._~) and writes the rest %XX.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()))
        .toPercentEncoding()
        .toStdString();
}

std::string sidsForm(const SidsStation& station, FrameBytes frame, UnixMillis millis,
                     std::string_view version) {
    const std::pair<const char*, std::string> fields[] = {
        {"noradID", std::to_string(station.noradId)},
        {"source", station.callsign},
        {"timestamp", sidsTimestamp(millis)},
        {"frame", upperHex(frame)},
        {"locator", "longLat"},
        {"longitude", longitudeText(station.longitude)},
        {"latitude", latitudeText(station.latitude)},
        {"version", std::string(version)},
    };
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty())
            form += '&';
        form += name;
        form += '=';
        form += formEncoded(value);
    }
    return form;
}

void SidsFrameList::add(FrameBytes frame, UnixMillis millis) {
    m_entries.push_back({m_bytes.size(), frame.size(), millis});
    m_bytes.insert(m_bytes.end(), frame.begin(), frame.end());
}

} // namespace vesk
