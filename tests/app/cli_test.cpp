#include "cli.h"
#include "kiss_writer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
        return runCli(arguments, m_out, m_err);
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
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{good, missing}, 1, "b-missing.kss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_NE(m_err.str().find(c.inErr), std::string::npos) << m_err.str();
    }
}

TEST_F(Cli, ReportsTheLogsBeforeOneThatCannotBeRead) {
    Bytes log;
    appendKiss(log, beaconFrame({}));
    const std::string good = write("a.kss", log);
    EXPECT_EQ(run({"--summary", good, (m_dir / "b.kss").string(), write("c.kss", log)}), 1);
    EXPECT_NE(m_out.str().find("a.kss\n  frames: 1\n"), std::string::npos) << m_out.str();
    EXPECT_EQ(m_out.str().find("c.kss"), std::string::npos) << "stops at the unreadable log";
    EXPECT_NE(m_err.str().find("cannot read " + (m_dir / "b.kss").string() + ": "),
              std::string::npos);
}

} // namespace
} // namespace vesk
