// The exports for analysis tools written to files through the one atomic writer.

#include "beacon_file.h"
#include "kiss_writer.h"
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vesk {
namespace {

namespace fs = std::filesystem;

BeaconList storeAt(const char* stamp) {
    testing::Bytes log;
    testing::appendKiss(log, testing::textFrame(stamp));
    testing::appendKiss(log, testing::beaconFrame({1, 0x4F}));
    DecodeState state;
    testing::decodeLogBytes(log, state);
    state.beacons.recordLog("/logs/a.kss", 1);
    return std::move(state.beacons);
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

std::string exportText(const BeaconList& beacons, const ExportOptions& options) {
    std::string text;
    EXPECT_EQ(writeBeaconExport(
                  [&text](std::string_view piece) -> std::optional<std::string> {
                      text += piece;
                      return std::nullopt;
                  },
                  beacons, options),
              std::nullopt);
    return text;
}

TEST(BeaconFile, ReplacesTheTargetOfALinkKeepingItsModeAndLeavingNothingBehind) {
    testing::TempFolder dir;
    const fs::path target = dir.path() / "real.csv", link = dir.path() / "link.csv";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    fs::create_symlink("real.csv", link);
    const BeaconList beacons = storeAt("2021-03-01 00:00:50");
    ASSERT_EQ(exportBeacons(link, beacons, {ExportFormat::Csv}), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), exportText(beacons, {ExportFormat::Csv}));
    EXPECT_EQ(modeOf(target), 0600u) << "a private file stays private";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2); // no temporary file
}

TEST(BeaconFile, AFailureLeavesTheOldFileAsItWas) {
    testing::TempFolder dir;
    const fs::path path = dir.path() / "points.lp";
    std::ofstream(path) << "old";
    // A time InfluxDB cannot hold refuses the whole line protocol export.
    const auto refused =
        exportBeacons(path, storeAt("1600-01-01 00:00:00"), {ExportFormat::LineProtocol});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("beacon 1: its reception time 1600-01-01T00:00:00Z is outside"),
              std::string::npos)
        << *refused;
    EXPECT_EQ(contents(path), "old");
    // No folder to write in: the system's reason.
    EXPECT_EQ(exportBeacons(dir.path() / "missing" / "x.csv", storeAt("2021-03-01 00:00:50"), {}),
              std::optional<std::string>("No such file or directory"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(BeaconFile, NeverPutsAFileInPlaceOfAFifo) {
    testing::TempFolder dir;
    const fs::path fifo = dir.path() / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir.path() / "link.csv");
    for (const char* name : {"pipe.csv", "link.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(exportBeacons(dir.path() / name, storeAt("2021-03-01 00:00:50"), {}),
                  std::optional<std::string>("it is not a regular file"));
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

TEST(BeaconFile, KnowsItsFormatsByExtension) {
    EXPECT_EQ(exportFormatFor("a/B.JSON"), ExportFormat::JsonLines);
    EXPECT_EQ(exportFormatFor("a/b.lp"), ExportFormat::LineProtocol);
    EXPECT_EQ(exportFormatFor("a/b.tsv"), ExportFormat::Tsv);
    EXPECT_EQ(exportFormatFor("a/b.txt"), std::nullopt);
}

} // namespace
} // namespace vesk
