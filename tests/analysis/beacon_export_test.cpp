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
    std::string text;
    EXPECT_EQ(writeBeaconExport(
                  [&text](std::string_view piece) -> std::optional<std::string> {
                      text += piece;
                      return std::nullopt;
                  },
                  list, options),
              std::nullopt);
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
    "utc,spreadsheet_utc,position,path,log,Mode,Batt Voltage [V],Batt Current [mA],3V3 Bus Current "
    "[mA],"
    "5V Bus Current [mA],COMM Temperature [C],EPS Temperature [C],Battery Temperature [C],"
    "Spacecraft Mode,time_source\r\n";

TEST(BeaconExport, WritesRfc4180Csv) {
    EXPECT_EQ(exported(smallStore(), {ExportFormat::Csv}),
              std::string(csvHeader) +
                  "2021-03-01T00:00:50Z,2021-03-01T00:00:50,1,CQ     -> VE5K  ,\"/logs/a,b.kss\","
                  "MISSION,6,0,1000,2000,10,11,12,MISSION,text\r\n"
                  // A binary time frame has milliseconds: its time is written with them.
                  "2021-03-01T00:00:50.000Z,2021-03-01T00:00:50.000,2,CQ     -> VE5K  ,"
                  "\"/logs/a,b.kss\",SAFE,6.95,0,0,0,-14.75,-15,-15,5,binary\r\n"
                  ",,3,\"CQ     -> A\"\"B   \",/logs/c.kss,MISSION,3,0,0,0,-15,-15,-15,"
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
              "2021-03-01T00:00:50.000Z;2021-03-01T00:00:50.000;2;CQ     -> VE5K  ;/logs/a,b.kss;"
              "SAFE;6,95;0;0;0;-14,75;-15;-15;5;binary");
    EXPECT_EQ(text.substr(0, 29), "utc;spreadsheet_utc;position;");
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
            const std::size_t first = format == ExportFormat::Csv ? 5 : 4; // the first channel
            ASSERT_EQ(cells.size(), first + 10) << line;
            for (int c = 1; c < 8; ++c)
                ASSERT_EQ(std::strtod(cells[first + static_cast<std::size_t>(c)].c_str(), nullptr),
                          channelValue(c, static_cast<std::uint8_t>(b)))
                    << "channel " << c << ", byte " << b;
        }
    }
}

TEST(BeaconExport, WritesTsvWithEscapedTexts) {
    testing::StoreBuilder store;
    store.beacon({}, "2021-03-01 00:00:50", TimeSource::TextFrame, "A\tB\\");
    store.log("/logs/x\x01.kss");
    const BeaconList& list = store.state.beacons;
    const std::string text = exported(list, {ExportFormat::Tsv});
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              // The text rule's \xNN, then TSV's own escape of the backslash.
              "2021-03-01T00:00:50Z\t1\tCQ     -> A\\\\x09B\\\\x5c  \t/logs/x\\\\x01.kss\tSAFE\t3\t"
              "-1000\t0\t0\t-15\t-15\t-15\tGND_DEBUG\ttext\n");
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
    EXPECT_EQ(points[0], "vesk,satellite=VESK,log=a\\,b.kss path=\"CQ     -> VE5K  \","
                         "time_source=\"text\",Mode=\"MISSION\",Batt\\ Voltage=6,Batt\\ Current=0,"
                         "3V3\\ Bus\\ Current=1000,5V\\ Bus\\ Current=2000,COMM\\ Temperature=10,"
                         "EPS\\ Temperature=11,Battery\\ Temperature=12,Spacecraft\\ Mode="
                         "\"MISSION\" 1614556850000000000");
    // The same time in the same log (text :50 and binary :50.000): rank 1, a nanosecond on.
    EXPECT_TRUE(points[1].ends_with(" 1614556850000000001")) << points[1];
    ASSERT_EQ(comments.size(), 3u); // two header lines, the untimed beacon
    EXPECT_EQ(comments[2], "# no reception time: vesk,satellite=VESK,log=c.kss path=\"CQ     -> "
                           "A\\\"B   \",time_source=\"none\",Mode=\"MISSION\",Batt\\ Voltage=3,"
                           "Batt\\ Current=0,3V3\\ Bus\\ Current=0,5V\\ Bus\\ Current=0,COMM\\ "
                           "Temperature=-15,EPS\\ Temperature=-15,Battery\\ Temperature=-15,"
                           "Spacecraft\\ Mode=\"POWER SAFE\"");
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
              // The logs one a line: no path's text holds a line break.
              "2021-03-01T00:00:50Z,2021-03-01T00:00:50,1,CQ     -> VE5K  ,\"/logs/one.kss\n"
              "/logs/two.kss\",MISSION,3,-1000,0,0,-15,-15,-15,GND_DEBUG,text,2\r\n"
              "2021-03-01T00:01:50Z,2021-03-01T00:01:50,2,CQ     -> VE5K  ,/logs/one.kss,2,3,-1000,"
              "0,0,-15,-15,-15,GND_DEBUG,text,1\r\n");
    EXPECT_TRUE(text.starts_with("utc,") &&
                text.find(",time_source,receptions\r\n") != std::string::npos);
    // JSON Lines: the logs as an array, on every row of a merged export.
    options.format = ExportFormat::JsonLines;
    const std::string json = exported(list, options);
    EXPECT_NE(json.find("\"log\":[\"/logs/one.kss\",\"/logs/two.kss\"],"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"log\":[\"/logs/one.kss\"],"), std::string::npos) << json;
    // The line protocol: the shown reception's log as the tag, all of them in "logs".
    options.format = ExportFormat::LineProtocol;
    const std::string lines = exported(list, options);
    EXPECT_NE(lines.find(",log=one.kss path="), std::string::npos) << lines;
    EXPECT_NE(lines.find(",receptions=2i,logs=\"/logs/one.kss\n/logs/two.kss\" "),
              std::string::npos)
        << lines;
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
/// U+10FFFF), by the table of the Unicode standard's section 3.9.
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        const auto in = [](unsigned v, unsigned lo, unsigned hi) {
            return v >= lo && v <= hi;
        };
        std::size_t n = 0;
        if (b(0) < 0x80)
            n = 1;
        else if (in(b(0), 0xC2, 0xDF) && in(b(1), 0x80, 0xBF))
            n = 2;
        else if ((b(0) == 0xE0 && in(b(1), 0xA0, 0xBF)) ||
                 ((in(b(0), 0xE1, 0xEC) || in(b(0), 0xEE, 0xEF)) && in(b(1), 0x80, 0xBF)) ||
                 (b(0) == 0xED && in(b(1), 0x80, 0x9F)))
            n = in(b(2), 0x80, 0xBF) ? 3 : 0;
        else if ((b(0) == 0xF0 && in(b(1), 0x90, 0xBF)) ||
                 (in(b(0), 0xF1, 0xF3) && in(b(1), 0x80, 0xBF)) ||
                 (b(0) == 0xF4 && in(b(1), 0x80, 0x8F)))
            n = in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

/// `text` with each \xNN read back as its byte.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\\x" && i + 3 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(BeaconExport, EveryFormatIsUtf8AndKeepsTheBytesOfNamesThatAreNot) {
    // A log name that is not UTF-8 (Latin-1 e-acute, a lone continuation byte), with a control
    // character, a backslash and a character that is UTF-8; a callsign with the same.
    const std::string name = std::string("/logs/caf\xe9\x80\x01\\\xc3\xa9.kss");
    testing::StoreBuilder store;
    store.frame(testing::beaconFrame({1, 0x4F}, "CQ", "A\x01\\"), "2021-03-01 00:00:50");
    store.log(name);
    const BeaconList& list = store.state.beacons;
    const std::string text = "/logs/caf\\xe9\\x80\\x01\\x5c\xc3\xa9.kss";
    EXPECT_EQ(unescaped(text), name);
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Tsv, ExportFormat::JsonLines,
                                      ExportFormat::LineProtocol}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string out = exported(list, {format});
        EXPECT_TRUE(validUtf8(out)) << out;
        EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
        // The text rule's \x01, its backslash doubled where the format escapes backslashes.
        const std::string mark = format == ExportFormat::Csv ? "A\\x01" : "A\\\\x01";
        EXPECT_NE(out.find(mark), std::string::npos) << out;
        if (format == ExportFormat::Csv) {
            EXPECT_NE(out.find("," + text + ","), std::string::npos) << out;
        }
    }
}

} // namespace
} // namespace vesk
