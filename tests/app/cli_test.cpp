#include "cli.h"
#include "cli_analysis.h"
#include "export_files.h"
#include "kiss_writer.h"
#include "memory_limit.h"
#include "stamp_cases.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::textFrame;

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                (std::string("vesk-cli-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    int run(std::vector<std::string> arguments) {
        m_out.str({});
        m_err.str({});
        // The user's own limits.ini and conf.ini stay out of the tests.
        return runCli(arguments, m_out, m_err, {m_dir / "config", m_dir / "program"});
    }

    std::filesystem::path m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

constexpr const char* dumpHeader =
    "#position\tstamp\tpath\tMode\tBatt Voltage\tBatt Current\t3V3 Bus Current\t5V Bus "
    "Current\tCOMM Temperature\tEPS Temperature\tBattery Temperature\tSpacecraft Mode\n";

TEST_F(Cli, DumpsEveryBeaconInTheOrderTheWindowReadsThem) {
    Bytes b, a;
    appendKiss(b, textFrame("2016-09-08 10:11:12"));
    appendKiss(b, beaconFrame({1, 0x4F, 0xFF, 0x28, 0x50, 0x01, 0x68, 0x6C, 17}));
    appendKiss(a, beaconFrame({0, 0, 0, 0, 0, 0, 0, 0, 0}, "A", "B"));
    const std::string second = write("b.kss", b);
    const std::string first = write("A.kss", a);

    EXPECT_EQ(run({second, first}), 0);
    EXPECT_EQ(m_out.str(), std::string(dumpHeader) +
                               "1\t\tA      -> B     \t0\t3\t-1000\t0\t0\t-15\t-15\t-15\t0\n"
                               "2\t2016-09-08 10:11:12\tCQ     -> AB1CDE\t1\t6.95\t"
                               "1007.87401574803\t1000\t2000\t-14.75\t11\t12\t17\n");
    EXPECT_EQ(m_err.str(), "");
}

TEST_F(Cli, KeepsEveryBeaconOnOneLine) {
    Bytes log;
    appendKiss(log, textFrame("2016-09-08 10:11:12\\\t\n\x7f"));
    appendKiss(log, beaconFrame({}, "A\x05", "\\"));
    EXPECT_EQ(run({write("odd.kss", log)}), 0);
    const std::string out = m_out.str();
    const std::string line = out.substr(out.find('\n') + 1);
    EXPECT_EQ(line.substr(0, line.find("\t0\t")),
              "1\t2016-09-08 10:11:12\tA\\x05     -> \\x5c     ")
        << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 11);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST_F(Cli, ListsFramesInHex) {
    const Bytes log{0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0, 0xC0, 0xC0, 0x05, 0xC0};
    EXPECT_EQ(run({"--frames", write("f.kss", log)}), 0);
    EXPECT_EQ(m_out.str(), "3\t00c041\n1\t05\n");
}

TEST_F(Cli, SummarisesTheHealthOfEachLog) {
    Bytes log{'x', 'y'};
    appendKiss(log, beaconFrame({}));
    appendKiss(log, textFrame("2021-01-02 03:04:05"));
    appendKiss(log, beaconFrame({}));
    Bytes nearMiss = beaconFrame({});
    nearMiss.push_back(0);
    appendKiss(log, nearMiss);
    log.insert(log.end(), {0xC0, 0x00, 0xDB, 0x41});
    EXPECT_EQ(run({"--summary", write("s.kss", log)}), 0);
    const std::string out = m_out.str();
    for (const char* line :
         {"  frames: 5\n", "  timestamp frames: 1\n", "  beacons: 2\n", "  other frames: 2\n",
          "    near-misses (beacon marker, another length): 1\n", "  bad escapes: 1\n",
          "  bytes dropped before the first FEND: 2\n", "  last frame without closing FEND: yes\n",
          "  beacons without a time: 1\n", "  first stamp: 2021-01-02 03:04:05\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
    }
    EXPECT_EQ(out.find("all logs"), std::string::npos) << "one log needs no total";
}

TEST_F(Cli, ExitStatusTellsWhatWentWrong) {
    const std::string good = write("a.kss", {});
    const std::string missing = (m_dir / "b-missing.kss").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* inErr;
    };
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"--bogus", good}, 2, "unknown option '--bogus'"},
        {{"--summary", "--frames", good}, 2, "usage:"},
        {{"--beacon", "0", good}, 2, "--beacon"},
        {{"--tlm", "--beacon", "1", good}, 2, "outside 1 to 0"},
        {{"--beacon", "1", good}, 2, "needs --tlm"},
        {{"--csv", "--beacon=1", good}, 2, "needs --tlm"},
        {{"--csv", "-"}, 2, "standard input has no name"},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{good, missing}, 1, "1 of 2 logs read; b-missing.kss: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_NE(m_err.str().find(c.inErr), std::string::npos) << m_err.str();
    }
}

TEST_F(Cli, SkipsAnUnreadableLogAndReadsTheRest) {
    Bytes a, c;
    appendKiss(a, textFrame("2020-01-01 00:00:00"));
    appendKiss(a, beaconFrame({1}));
    appendKiss(c, beaconFrame({2}));
    const std::string first = write("a.kss", a), last = write("c.kss", c);
    const std::string dir = (m_dir / "dir.kss").string();
    std::filesystem::create_directory(dir);
    const std::string message = "vesk-decoder-cli: 2 of 3 logs read; dir.kss: Is a directory\n";

    EXPECT_EQ(run({last, dir, first}), 1);
    EXPECT_EQ(m_err.str(), message);
    const std::string out = m_out.str();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(out.find("\n2\t2020-01-01 00:00:00\t"), std::string::npos) << "c.kss after dir.kss";

    EXPECT_EQ(run({"--summary", dir, first, last}), 1);
    EXPECT_NE(m_out.str().find("all logs\n  frames: 3\n"), std::string::npos) << m_out.str();
    EXPECT_EQ(m_err.str(), message);

    // The exports take the name of the last log read, and hold the beacons of both.
    EXPECT_EQ(run({"--csv", first, last, (m_dir / "d.kss").string()}), 1);
    EXPECT_EQ(m_out.str(), (m_dir / "c.csv").string() + " has been written\n");
    std::ifstream csv(m_dir / "c.csv", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(csv), {}};
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
}

TEST_F(Cli, AMissingLogAloneWritesNothingButTheError) {
    const std::string missing = (m_dir / "missing.kss").string();
    EXPECT_EQ(run({missing}), 1);
    EXPECT_EQ(m_out.str(), "") << "no header for no log";
    EXPECT_EQ(m_err.str(),
              "vesk-decoder-cli: 0 of 1 logs read; missing.kss: No such file or directory\n");
}

TEST_F(Cli, SummaryStampsSayNoneAndTheTotalGivesTheEarliestAndLatest) {
    Bytes late, early, none;
    appendKiss(late, textFrame("2022-06-01 12:00:00"));
    appendKiss(late, beaconFrame({}));
    appendKiss(early, textFrame("2019-01-01 00:00:00"));
    appendKiss(early, beaconFrame({}));
    appendKiss(early, textFrame("2019-01-02 00:00:00"));
    appendKiss(early, beaconFrame({}));
    appendKiss(none, beaconFrame({}));
    // Read in name order: a (no time), b (2022), c (2019).
    EXPECT_EQ(run({"--summary", write("c.kss", early), write("a.kss", none), write("b.kss", late)}),
              0);
    const std::string out = m_out.str();
    const std::string a = out.substr(0, out.find("b.kss"));
    EXPECT_NE(a.find("  first stamp: none\n  last stamp: none\n"), std::string::npos) << a;
    const std::string all = out.substr(out.find("all logs\n"));
    EXPECT_NE(all.find("  earliest stamp: 2019-01-01 00:00:00\n"
                       "  latest stamp: 2022-06-01 12:00:00\n"),
              std::string::npos)
        << all;
}

TEST_F(Cli, AnEmptyStoreGivesTheReportTheBlankPanel) {
    EXPECT_EQ(run({"--tlm", write("empty.kss", {})}), 0) << m_err.str();
    std::ifstream tlm(m_dir / "empty.tlm", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(tlm), {}};
    const QByteArray blank = tlmContent(BeaconList(), emptyPanelTexts());
    EXPECT_EQ(bytes, blank.toStdString());
}

// A stream whose every write fails, as a full disk does.
class FailingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(Cli, RunningOutOfMemorySaysSoAndFails) {
    if (!testing::memoryLimitWorks)
        GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    // 100,000 beacons: their store (3.2 MB) does not fit in the room left.
    const std::string log = write("pass.kss", testing::syntheticLog(10'000, 10));
    for (const char* option : {"--csv", "--summary", "--frames"}) {
        SCOPED_TRACE(option);
        const int status = testing::exitStatusUnderMemoryLimit(option, std::size_t{2} << 20, [&] {
            const std::vector<std::string> arguments{option, log};
            const int exit = run(arguments);
            const std::string expected = "vesk-decoder-cli: out of memory while reading " + log;
            return exit == 1 && m_err.str().starts_with(expected) ? 0 : 1;
        });
        if (status != testing::otherCall) { // in the new process, a case before the one it runs
            EXPECT_EQ(status, 0);
        }
    }
}

TEST_F(Cli, OutputThatCannotBeWrittenIsAFailure) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    const std::string path = write("a.kss", log);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{path},
                                                      {"--summary", path},
                                                      {"--csv", path},
                                                      {"--help"},
                                                      {"--version"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        FailingBuffer buffer;
        std::ostream full(&buffer);
        std::ostringstream err;
        EXPECT_EQ(runCli(arguments, full, err), 1);
        EXPECT_NE(err.str().find("vesk-decoder-cli: cannot write the output: "), std::string::npos)
            << err.str();
    }
}

TEST_F(Cli, AnExportNeverReplacesALogOfTheRun) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    const std::string a = write("a.kss", log);
    std::filesystem::create_symlink(a, m_dir / "c.csv");
    const struct {
        const char* name;
        std::vector<std::string> logs; // the first is the one the export would replace
        const char* option;
        std::string target;
    } cases[] = {
        {"an earlier log named like the CSV",
         {write("b.csv", log), write("b.kss", log)},
         "--csv",
         (m_dir / "b.csv").string()},
        {"an earlier log named like the report",
         {write("c.tlm", log), write("c.x", log)},
         "--tlm",
         (m_dir / "c.tlm").string()},
        {"the CSV's name links to an earlier log",
         {a, write("c.kss", log)},
         "--csv",
         (m_dir / "c.csv").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({c.option, c.logs[1], c.logs[0]}), 1);
        EXPECT_EQ(m_err.str(), "vesk-decoder-cli: " + c.target + " not written: it is the log " +
                                   c.logs[0] + " read by this run\n");
        std::ifstream kept(c.logs[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
                  std::string(log.begin(), log.end()));
    }
    // A log that was never there was never read: its name is free.
    const std::string missing = (m_dir / "x.csv").string();
    EXPECT_EQ(run({"--export", missing, a, missing}), 1); // for the missing log
    EXPECT_NE(m_out.str().find(missing + " has been written"), std::string::npos) << m_err.str();
}

TEST_F(Cli, FileNamesKeepTheirBytes) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    const std::string name = "pass\xff\xfe-\xe9t\xe9";
    const std::string path = write(name + ".kss", log);
    EXPECT_EQ(run({"--csv", "--tlm", path}), 0) << m_err.str();
    const std::string stem = (m_dir / name).string();
    EXPECT_EQ(m_out.str(), stem + ".csv has been written\n" + stem + ".tlm has been written\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(stem + ".csv"));
    EXPECT_TRUE(std::filesystem::is_regular_file(stem + ".tlm"));
}

TEST_F(Cli, TheDumpIsValidUtf8) {
    // A callsign byte of 255 gives the path character 128; a log name need not be UTF-8.
    Bytes log;
    Bytes beacon = beaconFrame({}, "CQ", "AB");
    beacon[9] = 0xFF;
    appendKiss(log, beacon);
    const std::string name = write("\xe9t\xc3\xa9.kss", log);
    EXPECT_EQ(run({"--merge-duplicates", name}), 0) << m_err.str();
    const std::string out = m_out.str();
    EXPECT_NE(out.find("\tCQ     -> A\\x80    \t"), std::string::npos) << out;
    EXPECT_NE(out.find("/\\xe9t\xc3\xa9.kss\n"), std::string::npos) << out; // é kept, a lone E9 not
}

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
    const struct {
        const char* name;
        bool decimalComma;
        const char* firstRow; // after the header, if any
    } cases[] = {
        {"x.csv", false, "2021-03-01T00:00:50Z,1,CQ     -> AB1CDE,"},
        {"x.csv", true, "2021-03-01T00:00:50Z;1;CQ     -> AB1CDE;"},
        {"x.tsv", false, "2021-03-01T00:00:50Z\t1\tCQ     -> AB1CDE\t"},
        {"x.json", false, "{\"utc\":\"2021-03-01T00:00:50Z\",\"position\":1,"},
        {"x.lp", false, "vesk,path=CQ\\ \\ \\ \\ \\ ->\\ AB1CDE,time_source=text position=1i,"},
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
        EXPECT_NE(text.find("\n" + std::string(c.iso) + ",1,"), std::string::npos) << text;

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
