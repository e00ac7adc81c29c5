#include "beacon_file.h"

#include "atomic_file.h"

#include <QSysInfo>

namespace vesk {

std::string stationName(const std::string& configured) {
    return configured.empty() ? QSysInfo::machineHostName().toStdString() : configured;
}

std::optional<std::string> exportBeacons(const std::filesystem::path& path,
                                         const BeaconList& beacons, const ExportOptions& options) {
    return writeFileAtomically(path, [&](const auto& sink) {
        return writeBeaconExport(
            [&sink](std::string_view piece) -> std::optional<std::string> {
                if (!sink(piece.data(), piece.size()))
                    return std::string("a write failed"); // the file's reason replaces it
                return std::nullopt;
            },
            beacons, options);
    });
}

} // namespace vesk
