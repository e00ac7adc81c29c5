// The analysis the tool adds: the summary's time checks, passes, duplicates and limits, the
// exports for analysis tools, and one time for each stamp.

#include "cli_fixture.h"
#include "stamp_cases.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::Cli;
using testing::textFrame;

TEST_F(Cli, SummaryAddsTimeChecksPassesDuplicatesAndLimits) {
    std::filesystem::create_directories(m_dir / "config");
    std::filesystem::create_directories(m_dir / "program");
    std::ofstream(m_dir / "program" / "limits.ini") << "Batt Voltage = 4, 5, 14, 15\nMode = x\n";
    std::ofstream(m_dir / "config" / "conf.ini") << "MISSION_START=2021-03-01\n";
    Bytes a, b;
    appendKiss(a, textFrame("2021-02-28 23:59:00")); // before the mission started
    appendKiss(a, beaconFrame({1, 0x00}));           // 3 V: red low
    appendKiss(a, textFrame("2021-03-01 00:00:10"));
    appendKiss(a, beaconFrame({1, 0x3C})); // 6 V
    appendKiss(b, textFrame("2021-03-01 00:00:20"));
    appendKiss(b, beaconFrame({1, 0x3C})); // received again by a second station
    appendKiss(b, textFrame("2021-03-01 01:00:00"));
    appendKiss(b, beaconFrame({1, 0xF5})); // 15.25 V: red high
    appendKiss(b, textFrame("2021-03-01 00:58:00"));
    appendKiss(b, beaconFrame({1, 0x14})); // back by two minutes; 4 V
    EXPECT_EQ(run({"--summary", write("a.kss", a), write("b.kss", b)}), 0);
    const std::string out = m_out.str();
    const std::size_t total = out.find("all logs\n");
    ASSERT_NE(total, std::string::npos) << out;
    const std::string perLogs = out.substr(0, total);
    for (const char* line :
         {"  times before MISSION_START 2021-03-01T00:00:00Z: 1, first #1 2021-02-28 23:59:00\n",
          "  times going back by more than a minute: 1, first #5 2021-03-01 00:58:00\n"})
        EXPECT_NE(perLogs.find(line), std::string::npos) << line << "in\n" << out;
    EXPECT_EQ(out.find("later than the log file"), std::string::npos);
    const std::string tail = out.substr(total);
    const std::string expected =
        "passes\n"
        "  gap that starts a pass: 600 s\n"
        "  beacon interval: 70 s\n"
        "  #\tstart\tend\tbeacons\treceived\n"
        "  1\t2021-02-28T23:59:00Z\t2021-03-01T00:00:20Z\t3\t100%\n"
        "  2\t2021-03-01T00:58:00Z\t2021-03-01T01:00:00Z\t2\t67%\n"
        "duplicates\n"
        "  beacons received more than once: 1\n"
        "  extra receptions: 1\n"
        "limits.ini line 2: \"x\" is not a number\n"
        "limits (" +
        (m_dir / "program" / "limits.ini").string() +
        ")\n"
        "  Batt Voltage\n"
        "    red low: 1, first #1 2021-02-28 23:59:00, last #1 2021-02-28 23:59:00\n"
        "    yellow low: 1, first #5 2021-03-01 00:58:00, last #5 2021-03-01 00:58:00\n"
        "    yellow high: 0\n"
        "    red high: 1, first #4 2021-03-01 01:00:00, last #4 2021-03-01 01:00:00\n";
    EXPECT_NE(tail.find(expected), std::string::npos) << tail;

    EXPECT_EQ(run({"--summary", "--merge-duplicates", "--pass-gap", "100",
                   (m_dir / "a.kss").string(), (m_dir / "b.kss").string()}),
              0);
    EXPECT_NE(m_out.str().find("passes (duplicates merged)\n  gap that starts a pass: 6000 s\n"
                               "  beacon interval: 120 s\n  #\tstart\tend\tbeacons\treceived\n"
                               "  1\t2021-02-28T23:59:00Z\t2021-03-01T01:00:00Z\t4\t"),
              std::string::npos)
        << m_out.str();
}

TEST_F(Cli, MergesDuplicatesInTheDump) {
    Bytes log;
    appendKiss(log, textFrame("2021-03-01 00:00:10"));
    appendKiss(log, beaconFrame({1}));
    const std::string a = write("a.kss", log), b = write("b.kss", log);
    EXPECT_EQ(run({"--merge-duplicates", a, b}), 0);
    const std::string out = m_out.str();
    EXPECT_NE(out.find("\tSpacecraft Mode\treceptions\tlogs\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\t0\t2\t" + a + "|" + b + "\n")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST_F(Cli, ExportsForAnalysisToolsByExtension) {
    Bytes log;
    appendKiss(log, textFrame("2021-03-01 00:00:50"));
    appendKiss(log, beaconFrame({1, 0x4F}));
    const std::string path = write("a.kss", log);
    std::filesystem::create_directories(m_dir / "config");
    std::ofstream(m_dir / "config" / "conf.ini") << "STATION = ground one\n";
    const struct {
        const char* name;
        bool decimalComma;
        const char* firstRow; // after the header, if any
    } cases[] = {
        {"x.csv", false, "2021-03-01T00:00:50Z,2021-03-01T00:00:50,1,CQ     -> AB1CDE,"},
        {"x.csv", true, "2021-03-01T00:00:50Z;2021-03-01T00:00:50;1;CQ     -> AB1CDE;"},
        {"x.tsv", false, "2021-03-01T00:00:50Z\t1\tCQ     -> AB1CDE\t"},
        {"x.json", false, "{\"utc\":\"2021-03-01T00:00:50Z\",\"position\":1,"},
        {"x.lp", false,
         "vesk,satellite=VESK,station=ground\\ one,log=a.kss path=\"CQ     -> AB1CDE\","
         "time_source=\"text\","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = m_dir / c.name;
        std::vector<std::string> arguments{"--export", out.string(), path};
        if (c.decimalComma)
            arguments.insert(arguments.begin(), "--decimal-comma");
        EXPECT_EQ(run(arguments), 0) << m_err.str();
        EXPECT_EQ(m_out.str(), out.string() + " has been written\n");
        std::ifstream in(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(("\n" + text).find(std::string("\n") + c.firstRow), std::string::npos) << text;
        EXPECT_NE(text.find(c.decimalComma ? "6,95" : "6.95"), std::string::npos) << text;
    }

    EXPECT_EQ(run({"--export", (m_dir / "x.txt").string(), path}), 2);
    EXPECT_NE(m_err.str().find("none of .csv, .tsv, .json, .lp"), std::string::npos);
    // A decimal comma the format cannot hold is refused, not silently dropped.
    for (const char* name : {"y.tsv", "y.json", "y.lp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run({"--decimal-comma", "--export", (m_dir / name).string(), path}), 2);
        EXPECT_NE(m_err.str().find("--decimal-comma"), std::string::npos) << m_err.str();
        EXPECT_FALSE(std::filesystem::exists(m_dir / name));
    }
    const std::string lpLog = write("log.lp", log);
    EXPECT_EQ(run({"--export", lpLog, lpLog}), 1);
    EXPECT_NE(m_err.str().find("not written: it is the log"), std::string::npos);
    std::ifstream in(lpLog, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), {}), log);
}

TEST_F(Cli, GivesEachStampCaseItsOneTime) {
    for (const testing::StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        Bytes log;
        appendKiss(log, textFrame(c.text));
        appendKiss(log, beaconFrame({1, 0x4F}));
        const std::string path = write("case.kss", log);
        const std::string csv = (m_dir / "case.csv").string();
        ASSERT_EQ(run({"--export", csv, path}), 0) << m_err.str();
        std::ifstream in(csv, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("\n" + std::string(c.iso) + ","), std::string::npos) << text;

        ASSERT_EQ(run({"--summary", path}), 0) << m_err.str();
        const std::string out = m_out.str();
        const std::string untimed = c.seconds ? "0" : "1";
        EXPECT_NE(out.find("  beacons without a time: " + untimed + "\n"), std::string::npos)
            << out;
        const std::string first = c.seconds ? std::string(c.stamp) : "none";
        EXPECT_NE(out.find("  first stamp: " + first + "\n"), std::string::npos) << out;
    }
}

} // namespace
} // namespace vesk
