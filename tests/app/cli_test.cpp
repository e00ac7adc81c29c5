#include "cli_analysis.h"
#include "cli_fixture.h"
#include "export_files.h"
#include "kiss_writer.h"
#include "memory_limit.h"

#include <cerrno>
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
using testing::Cli;
using testing::textFrame;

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
        std::string inErr;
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
        {{good, missing}, 1, "1 of 2 logs read; " + missing + ": No such file or directory\n"},
        {{"--csv=1", good}, 2, "--csv takes no value"},
        {{"--export", "-", good}, 2, "needs --format"},
        {{"--export=-", "--format", "csv", "--summary", good}, 2, "takes standard output"},
        {{"--export", "-", "--format=lp", "--tlm", good}, 2, "takes standard output"},
        {{"--format", "csv", good}, 2, "--format sets the format of --export"},
        {{"--export", "-", "--format", "xml", good}, 2, "not 'xml'"},
        {{"--decimal-comma", "--export=-", "--format=tsv", good}, 2, "--decimal-comma is for"},
        {{"--pass-gap"}, 2, "--pass-gap needs a number of minutes"},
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
    const std::string message = "vesk-decoder-cli: 2 of 3 logs read; " + dir + ": Is a directory\n";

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
              "vesk-decoder-cli: 0 of 1 logs read; " + missing + ": No such file or directory\n");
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

// A stream whose every write fails with `error` (ENOSPC: a full disk; EPIPE: a reader gone).
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(int error = 0) : m_error(error) {}

protected:
    int_type overflow(int_type) override {
        errno = m_error;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
        errno = m_error;
        return 0;
    }

private:
    int m_error;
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

TEST_F(Cli, OutputThatCannotBeWrittenIsAFailureUnlessTheReaderWentAway) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    const std::string path = write("a.kss", log);
    const struct {
        const char* name;
        int error;
        int status;
        const char* says; // after "vesk-decoder-cli: cannot write the output: "; null: nothing
    } failures[] = {
        {"a write error without a reason", 0, 1, "write error"},
        {"a full disk", ENOSPC, 1, "No space left on device"},
        {"a closed pipe", EPIPE, 0, nullptr},
    };
    for (const auto& failure : failures) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{path},
              {"--summary", path},
              {"--frames", path},
              {"--csv", path},
              {"--export", "-", "--format", "json", path},
              {"--help"},
              {"--version"}}) {
            SCOPED_TRACE(failure.name + (" " + ::testing::PrintToString(arguments)));
            FailingBuffer buffer(failure.error);
            std::ostream out(&buffer);
            std::ostringstream err;
            EXPECT_EQ(runCli(arguments, out, err), failure.status);
            EXPECT_EQ(err.str(), failure.says ? std::string("vesk-decoder-cli: cannot write the "
                                                            "output: ") +
                                                    failure.says + "\n"
                                              : "");
        }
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

// The working folder for one test: relative names are taken from it.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder)
        : m_before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_before); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path m_before;
};

TEST_F(Cli, MessagesNameEachFileAsItWasGiven) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    std::filesystem::create_directories(m_dir / "rel");
    std::filesystem::create_directories(m_dir / "other");
    write("rel/x.kss", log);
    write("log.lp", log);
    const InFolder folder(m_dir);
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* out; // its start
        const char* err;
    } cases[] = {
        // Two logs of one name in different folders stay apart.
        {{"rel/x.kss", "other/x.kss"},
         1,
         "#position",
         "vesk-decoder-cli: 1 of 2 logs read; other/x.kss: No such file or directory\n"},
        {{"--summary", "./rel/x.kss"}, 0, "./rel/x.kss\n  frames: 1\n", ""},
        {{"--csv", "./rel/x.kss"}, 0, "./rel/x.csv has been written\n", ""},
        {{"--export", "rel/../out.tsv", "rel/x.kss"}, 0, "rel/../out.tsv has been written\n", ""},
        {{"--export=./log.lp", "--", "log.lp"},
         1,
         "",
         "vesk-decoder-cli: ./log.lp not written: it is the log log.lp read by this run\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_TRUE(m_out.str().starts_with(c.out)) << m_out.str();
        EXPECT_EQ(m_err.str(), c.err);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "rel" / "x.csv"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "out.tsv"));
}

TEST_F(Cli, AnOptionsValueMayFollowAnEqualsSign) {
    Bytes log;
    for (int i = 0; i < 3; ++i) {
        appendKiss(log, textFrame("2021-03-01 00:0" + std::to_string(i * 4) + ":00"));
        appendKiss(log, beaconFrame({1, static_cast<std::uint8_t>(0x30 + i)}));
    }
    const std::string path = write("a.kss", log), tlm = (m_dir / "a.tlm").string();
    const std::string json = (m_dir / "x.json").string();
    const auto written = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The two-word form is the oracle; `shows` proves that the value was taken.
    const struct {
        std::vector<std::string> spaced, joined;
        std::string file; // written by both forms, compared too
        const char* shows;
    } cases[] = {
        {{"--summary", "--pass-gap", "3", path},
         {"--summary", "--pass-gap=3", path},
         {},
         "  gap that starts a pass: 180 s\n"},
        {{"--tlm", "--beacon", "2", path}, {"--tlm", "--beacon=2", path}, tlm, "has been written"},
        {{"--export", json, path}, {"--export=" + json, path}, json, "has been written"},
        {{"--export", "-", "--format", "lp", path},
         {"--export=-", "--format=lp", path},
         {},
         "vesk,satellite=VESK,station="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.joined));
        ASSERT_EQ(run(c.spaced), 0) << m_err.str();
        const std::string out = m_out.str(), file = c.file.empty() ? "" : written(c.file);
        EXPECT_NE(out.find(c.shows), std::string::npos) << out;
        if (!c.file.empty())
            std::filesystem::remove(c.file);
        EXPECT_EQ(run(c.joined), 0) << m_err.str();
        EXPECT_EQ(m_out.str(), out);
        if (!c.file.empty()) {
            EXPECT_EQ(written(c.file), file);
        }
    }
}

TEST_F(Cli, ExportsToStandardOutputWhatItWritesToAFile) {
    Bytes a, b;
    appendKiss(a, textFrame("2021-03-01 00:00:50"));
    appendKiss(a, beaconFrame({1, 0x4F}));
    appendKiss(a, beaconFrame({2, 0x50}));
    appendKiss(b, textFrame("2021-03-01 00:00:51"));
    appendKiss(b, beaconFrame({1, 0x4F})); // received again
    const std::string first = write("a.kss", a), second = write("b.kss", b);
    const struct {
        const char* format;
        const char* file;
        std::vector<std::string> more;
    } cases[] = {
        {"csv", "x.csv", {}},
        {"csv", "x.csv", {"--decimal-comma"}},
        {"tsv", "x.tsv", {"--merge-duplicates"}},
        {"json", "x.json", {}},
        {"lp", "x.lp", {}},
        {"CSV", "x.txt", {}}, // the format named, whatever the name says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ::testing::PrintToString(c.more));
        const std::string file = (m_dir / c.file).string();
        std::vector<std::string> toFile{"--export", file, "--format", c.format, first, second};
        toFile.insert(toFile.end(), c.more.begin(), c.more.end());
        ASSERT_EQ(run(toFile), 0) << m_err.str();
        std::ifstream in(file, std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(expected.empty());

        std::vector<std::string> toOutput = toFile;
        toOutput[1] = "-";
        EXPECT_EQ(run(toOutput), 0) << m_err.str();
        EXPECT_EQ(m_out.str(), expected);
        EXPECT_EQ(m_err.str(), "");
    }
    // A log that cannot be read: the rows of the others, and the message on standard error.
    EXPECT_EQ(run({"--export", "-", "--format", "tsv", first, (m_dir / "none.kss").string()}), 1);
    const std::string rows = m_out.str();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;
    EXPECT_NE(m_err.str().find("1 of 2 logs read"), std::string::npos) << m_err.str();
}

} // namespace
} // namespace vesk
