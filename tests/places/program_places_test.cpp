#include "program_places.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk {
namespace {

TEST(ProgramPlaces, ABuildReadsItsOwnFolderAndAnInstallTheSystemFolder) {
    const auto root =
        std::filesystem::temp_directory_path() / ("vesk-places-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto build = root / "build" / "bin", installed = root / "usr" / "bin";
    std::filesystem::create_directories(build);
    std::filesystem::create_directories(installed);
    std::ofstream(build / buildTreeMarker()) << "a build\n";
    const std::filesystem::path system = "/etc/vesk-decoder";
    const struct {
        const char* name;
        std::filesystem::path programFolder;
        bool installed;
        std::filesystem::path settingsFolder;
    } cases[] = {
        {"run from the build tree", build, false, build},
        {"installed", installed, true, system},
        {"a folder that is gone", root / "gone", true, system},
        {"no executable known", {}, true, system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramPlaces places = programPlaces(c.programFolder, system);
        EXPECT_EQ(places.programFolder, c.programFolder);
        EXPECT_EQ(places.installed, c.installed);
        EXPECT_EQ(places.settingsFolder, c.settingsFolder);
    }
    std::filesystem::remove_all(root);
}

TEST(ProgramPlaces, TheTestsRunFromTheirBuildTree) {
    // The build puts this test program beside the programs and the marker.
    const ProgramPlaces places = currentProgramPlaces();
    EXPECT_TRUE(std::filesystem::exists(places.programFolder / "places_tests"));
    EXPECT_FALSE(places.installed);
    EXPECT_EQ(places.settingsFolder, places.programFolder);
}

} // namespace
} // namespace vesk
