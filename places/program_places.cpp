#include "program_places.h"

#include <system_error>

namespace vesk {

const char* buildTreeMarker() {
    return VESK_BUILD_TREE_MARKER;
}

ProgramPlaces programPlaces(const std::filesystem::path& programFolder,
                            const std::filesystem::path& systemFolder) {
    std::error_code ec;
    const bool build =
        !programFolder.empty() && std::filesystem::exists(programFolder / buildTreeMarker(), ec);
    return {programFolder, !build, build ? programFolder : systemFolder};
}

ProgramPlaces currentProgramPlaces() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return programPlaces(ec ? std::filesystem::path() : executable.parent_path(),
                         VESK_SYSTEM_SETTINGS_FOLDER);
}

} // namespace vesk
