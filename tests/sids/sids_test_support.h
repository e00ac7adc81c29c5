#pragma once

#include "kiss_writer.h"
#include "temp_folder.h"
#include "wait_until.h"

#include <QString>
#include <fstream>
#include <string>
#include <vector>

namespace vesk::testing {

/// The station the test server expects (SidsTestServer's defaults).
inline std::string stationConf(const std::string& more = "SIDS_RATE = 0\n") {
    return "CALLSIGN = N0CALL\nLATITUDE = 45.678\nLONGITUDE = -12.345\nNORAD_ID = 99999\n" + more;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

/// Beacons `first` to `last`, beacon i after the text time 2016-09-08 10:00:00 + i s.
inline Bytes numberedLogFrom(int first, int last) {
    Bytes log;
    for (int i = first; i <= last; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2016-09-08 10:%02d:%02d", i / 60, i % 60);
        appendKiss(log, textFrame(stamp));
        appendKiss(log, numberedBeacon(i));
    }
    return log;
}

/// What the server must get for beacon i: "TIMESTAMP FRAME", the frame in upper-case hex
/// without its command byte.
inline QString expectedForm(int i) {
    const Bytes frame = numberedBeacon(i);
    QString hex;
    for (std::size_t k = 1; k < frame.size(); ++k)
        hex += QStringLiteral("%1").arg(frame[k], 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("2016-09-08T10:%1:%2.000Z %3")
        .arg(i / 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(hex);
}

inline std::vector<QString> expectedForms(int first, int last) {
    std::vector<QString> forms;
    for (int i = first; i <= last; ++i)
        forms.push_back(expectedForm(i));
    return forms;
}

} // namespace vesk::testing
