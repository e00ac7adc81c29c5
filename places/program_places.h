#pragma once

#include <filesystem>

namespace vesk {

/// Where a program looks for conf.ini and limits.ini after the user's folder, and where its
/// snapshots may go.
struct ProgramPlaces {
    std::filesystem::path programFolder; ///< the folder that holds the running executable
    /// Not run from its build tree: settings come from the system folder, never from the
    /// program's folder, and snapshots do not go into the program's folder.
    bool installed = false;
    /// The folder read after the user's: the system folder when installed, else the
    /// program's folder.
    std::filesystem::path settingsFolder;
};

/// The places of a program whose executable is in `programFolder`. It runs from its build
/// tree when the build's marker file lies beside it; anywhere else it is installed and reads
/// `systemFolder`.
ProgramPlaces programPlaces(const std::filesystem::path& programFolder,
                            const std::filesystem::path& systemFolder);

/// The running program's places: its executable's folder, and the system folder this build
/// installs for (/etc/vesk-decoder for an install under /usr).
ProgramPlaces currentProgramPlaces();

/// The name of the build tree's marker file.
const char* buildTreeMarker();

} // namespace vesk
