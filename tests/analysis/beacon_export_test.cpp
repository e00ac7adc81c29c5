#include "beacon_export.h"
#include "store_builder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace vesk {
namespace {

std::string exported(const BeaconList& list, const ExportOptions& options) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    EXPECT_EQ(writeBeaconExport(memory, list, options), std::nullopt);
    std::fclose(memory);
    std::string text(data, size);
    std::free(data);
    return text;
}

/// Two beacons of one stamp in a log whose name needs quoting, one without a time.
BeaconList smallStore() {
    testing::StoreBuilder store;
    store.beacon({1, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 3}, "2021-03-01 00:00:50");
    store.beacon({0, 0x4F, 0x7F, 0, 0, 1, 0, 0, 5}, "2021-03-01 00:00:50", TimeSource::BinaryFrame);
    store.log("/logs/a,b.kss");
    store.beacon({1, 0, 0x7F, 0, 0, 0, 0, 0, 17}, "", TimeSource::None, "A\"B");
    store.log("/logs/c.kss");
    return std::move(store.state.beacons);
}

constexpr const char* csvHeader =
    "utc,position,path,log,Mode,Batt Voltage [V],Batt Current [mA],3V3 Bus Current [mA],"
    "5V Bus Current [mA],COMM Temperature [C],EPS Temperature [C],Battery Temperature [C],"
    "Spacecraft Mode,time_source\r\n";

TEST(BeaconExport, WritesRfc4180Csv) {
    EXPECT_EQ(exported(smallStore(), {ExportFormat::Csv}),
              std::string(csvHeader) +
                  "2021-03-01T00:00:50Z,1,CQ     -> VE5K  ,\"/logs/a,b.kss\",MISSION,6,0,1000,"
                  "2000,10,11,12,MISSION,text\r\n"
                  "2021-03-01T00:00:50Z,2,CQ     -> VE5K  ,\"/logs/a,b.kss\",SAFE,6.95,0,0,0,"
                  "-14.75,-15,-15,5,binary\r\n"
                  ",3,\"CQ     -> A\"\"B   \",/logs/c.kss,MISSION,3,0,0,0,-15,-15,-15,"
                  "POWER SAFE,none\r\n");
}

TEST(BeaconExport, WritesSemicolonsAndTheDecimalCommaOnRequest) {
    ExportOptions options{ExportFormat::Csv, true, ","};
    const std::string text = exported(smallStore(), options);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2],
              "2021-03-01T00:00:50Z;2;CQ     -> VE5K  ;/logs/a,b.kss;SAFE;6,95;0;0;0;-14,75;"
              "-15;-15;5;binary");
    EXPECT_EQ(text.substr(0, 20), "utc;position;path;lo");
}

TEST(BeaconExport, KeepsFullPrecision) {
    testing::StoreBuilder store;
    for (int b = 0; b < 256; ++b) {
        std::array<std::uint8_t, channelCount> bytes;
        bytes.fill(static_cast<std::uint8_t>(b));
        store.beacon(bytes, "2021-03-01 00:00:50");
    }
    store.log("a.kss");
    const BeaconList& list = store.state.beacons;
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Tsv}) {
        std::istringstream in(exported(list, {format}));
        const char separator = format == ExportFormat::Csv ? ',' : '\t';
        std::string line;
        std::getline(in, line);
        for (int b = 0; b < 256; ++b) {
            ASSERT_TRUE(std::getline(in, line));
            std::vector<std::string> cells;
            std::stringstream row(line);
            for (std::string cell; std::getline(row, cell, separator);)
                cells.push_back(cell);
            ASSERT_EQ(cells.size(), 14u) << line;
            for (int c = 1; c < 8; ++c)
                ASSERT_EQ(std::strtod(cells[4 + static_cast<std::size_t>(c)].c_str(), nullptr),
                          channelValue(c, static_cast<std::uint8_t>(b)))
                    << "channel " << c << ", byte " << b;
        }
    }
}

TEST(BeaconExport, WritesTsvWithEscapedTexts) {
    testing::StoreBuilder store;
    store.beacon({}, "2021-03-01 00:00:50", TimeSource::TextFrame, "A\tB\\");
    store.log("/logs/x.kss");
    const BeaconList& list = store.state.beacons;
    const std::string text = exported(list, {ExportFormat::Tsv});
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "2021-03-01T00:00:50Z\t1\tCQ     -> A\\tB\\\\  \t/logs/x.kss\tSAFE\t3\t-1000\t0\t0\t"
              "-15\t-15\t-15\tGND_DEBUG\ttext\n");
}

TEST(BeaconExport, WritesJsonLines) {
    const std::string text = exported(smallStore(), {ExportFormat::JsonLines});
    std::istringstream in(text);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    EXPECT_EQ(first, "{\"utc\":\"2021-03-01T00:00:50Z\",\"position\":1,\"path\":\"CQ     -> VE5K  "
                     "\",\"log\":\"/logs/a,b.kss\",\"Mode\":\"MISSION\",\"Batt Voltage [V]\":6,"
                     "\"Batt Current [mA]\":0,\"3V3 Bus Current [mA]\":1000,\"5V Bus Current "
                     "[mA]\":2000,\"COMM Temperature [C]\":10,\"EPS Temperature [C]\":11,"
                     "\"Battery Temperature [C]\":12,\"Spacecraft Mode\":\"MISSION\","
                     "\"time_source\":\"text\"}");
    EXPECT_TRUE(third.starts_with("{\"utc\":null,\"position\":3,\"path\":\"CQ     -> A\\\"B   \","))
        << third;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(BeaconExport, WritesLineProtocolWithDistinctTimesAndUntimedBeaconsAsComments) {
    const std::string text = exported(smallStore(), {ExportFormat::LineProtocol});
    std::vector<std::string> points, comments;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        (line.starts_with("#") ? comments : points).push_back(line);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], "vesk,path=CQ\\ \\ \\ \\ \\ ->\\ VE5K\\ \\ ,time_source=text position=1i,"
                         "log=\"/logs/a,b.kss\",Mode=\"MISSION\",Batt\\ Voltage=6,Batt\\ Current=0,"
                         "3V3\\ Bus\\ Current=1000,5V\\ Bus\\ Current=2000,COMM\\ Temperature=10,"
                         "EPS\\ Temperature=11,Battery\\ Temperature=12,Spacecraft\\ Mode="
                         "\"MISSION\" 1614556850000000001");
    EXPECT_TRUE(points[1].ends_with(" 1614556850000000002")) << points[1];
    ASSERT_EQ(comments.size(), 3u); // two header lines, the untimed beacon
    EXPECT_TRUE(comments[2].starts_with("# no reception time: vesk,path=CQ\\ \\ \\ \\ \\ ->\\ "
                                        "A\"B\\ \\ \\ ,time_source=none position=3i"))
        << comments[2];
}

TEST(BeaconExport, ShowsMergedDuplicatesOnce) {
    testing::StoreBuilder store;
    store.beacon({1}, "2021-03-01 00:00:50");
    store.beacon({2}, "2021-03-01 00:01:50");
    store.log("/logs/one.kss");
    store.beacon({1}, "2021-03-01 00:01:00");
    store.log("/logs/two.kss");
    const BeaconList& list = store.state.beacons;
    const Duplicates duplicates = findDuplicates(list, receptionTimes(list));
    ExportOptions options{ExportFormat::Csv};
    options.merged = &duplicates;
    const std::string text = exported(list, options);
    EXPECT_EQ(text.substr(text.find("\r\n") + 2),
              "2021-03-01T00:00:50Z,1,CQ     -> VE5K  ,/logs/one.kss|/logs/two.kss,MISSION,3,"
              "-1000,0,0,-15,-15,-15,GND_DEBUG,text,2\r\n"
              "2021-03-01T00:01:50Z,2,CQ     -> VE5K  ,/logs/one.kss,2,3,-1000,0,0,-15,-15,-15,"
              "GND_DEBUG,text,1\r\n");
    EXPECT_TRUE(text.starts_with("utc,") &&
                text.find(",time_source,receptions\r\n") != std::string::npos);
}

TEST(BeaconExport, ReplacesTheFileOnlyWhenTheWholeExportIsWritten) {
    const auto dir = std::filesystem::temp_directory_path() / "vesk-beacon-export";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "beacons.csv";
    ASSERT_EQ(exportBeacons(path, smallStore(), {ExportFormat::Csv}), std::nullopt);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, exported(smallStore(), {ExportFormat::Csv}));
    EXPECT_TRUE(exportBeacons(dir / "missing" / "x.csv", smallStore(), {}).has_value());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // no leftovers
    EXPECT_EQ(exportFormatFor("a/B.JSON"), ExportFormat::JsonLines);
    EXPECT_EQ(exportFormatFor("a/b.lp"), ExportFormat::LineProtocol);
    EXPECT_EQ(exportFormatFor("a/b.tsv"), ExportFormat::Tsv);
    EXPECT_EQ(exportFormatFor("a/b.txt"), std::nullopt);
    std::filesystem::remove_all(dir);
}

TEST(BeaconExport, NeverPutsAFileInPlaceOfAFifo) {
    const auto dir = std::filesystem::temp_directory_path() / "vesk-beacon-export-fifo";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "link.csv");
    for (const char* name : {"pipe.csv", "link.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(exportBeacons(dir / name, smallStore(), {ExportFormat::Csv}),
                  std::optional<std::string>("it is not a regular file"));
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2); // no leftovers
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vesk
