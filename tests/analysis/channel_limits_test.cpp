#include "channel_limits.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ChannelLimits, ReadsFourLimitsPerChannelAndLeavesMissingOnesOpen) {
    const LimitsFile file = parseLimits("# comment\r\n"
                                        "[limits]\n"
                                        "Batt Voltage = 3.3, 3.6, 4.2, 4.4\n"
                                        "\n"
                                        "battery temperature=,0,40\n"
                                        "  ; another comment\n"
                                        "3V3 Bus Current = , , , 5000\n");
    EXPECT_TRUE(file.problems.empty());
    const auto& volts = file.limits[1];
    EXPECT_EQ(volts.redLow, 3.3);
    EXPECT_EQ(volts.yellowLow, 3.6);
    EXPECT_EQ(volts.yellowHigh, 4.2);
    EXPECT_EQ(volts.redHigh, 4.4);
    const auto& battery = file.limits[7];
    EXPECT_FALSE(battery.redLow);
    EXPECT_EQ(battery.yellowLow, 0.0);
    EXPECT_EQ(battery.yellowHigh, 40.0);
    EXPECT_FALSE(battery.redHigh);
    EXPECT_EQ(file.limits[3].redHigh, 5000.0);
    EXPECT_FALSE(file.limits[0].any());
    EXPECT_TRUE(file.any());
    EXPECT_FALSE(parseLimits("").any());
}

TEST(ChannelLimits, ReportsAndSkipsMalformedLines) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Batt Voltage 3.3", "no \"=\" between caption and limits"},
        {"Battery = 1", "no channel is called \"Battery\""},
        {"Batt Voltage = 3,3", ""}, // two limits, a sound line
        {"Batt Current = 1e", "\"1e\" is not a number"},
        {"Batt Current = nan", "\"nan\" is not a number"},
        {"Batt Current = 1,2,3,4,5", "more than four limits"},
        {"Batt Current = 5,,1", "limits must not decrease: red low, yellow low, yellow high, red "
                                "high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LimitsFile file = parseLimits(std::string("\n") + c.line + "\nMode = 0, 0, 1, 1\n");
        EXPECT_EQ(file.limits[0].redHigh, 1.0); // the rest applies
        if (!*c.reason) {
            EXPECT_TRUE(file.problems.empty());
            continue;
        }
        ASSERT_EQ(file.problems.size(), 1u);
        EXPECT_EQ(describeProblem(file.problems[0]), std::string("limits.ini line 2: ") + c.reason);
        EXPECT_FALSE(file.limits[2].any());
    }
    const LimitsFile twice = parseLimits("Mode = 0\nMODE = 1\n");
    ASSERT_EQ(twice.problems.size(), 1u);
    EXPECT_EQ(twice.problems[0].line, 2);
    EXPECT_EQ(twice.limits[0].redLow, 0.0);
}

TEST(ChannelLimits, JudgesEachValueIntoOneZone) {
    const ChannelLimits limits{3.3, 3.6, 4.2, 4.4};
    const std::pair<double, LimitZone> cases[] = {
        {3.2, LimitZone::RedLow},     {3.3, LimitZone::YellowLow}, {3.5, LimitZone::YellowLow},
        {3.6, LimitZone::Normal},     {4.2, LimitZone::Normal},    {4.3, LimitZone::YellowHigh},
        {4.4, LimitZone::YellowHigh}, {4.41, LimitZone::RedHigh},
    };
    for (const auto& [value, zone] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(judge(limits, value), zone);
    }
    EXPECT_EQ(judge(ChannelLimits{}, -1e300), LimitZone::Normal);
    EXPECT_EQ(judge(ChannelLimits{std::nullopt, std::nullopt, 4.0, std::nullopt}, 1e9),
              LimitZone::YellowHigh);
    EXPECT_EQ(levelOf(LimitZone::RedHigh), LimitLevel::Red);
    EXPECT_EQ(levelOf(LimitZone::YellowLow), LimitLevel::Yellow);
}

TEST(ChannelLimits, TheExampleFileIsSound) {
    const auto text = readTextFile(VESK_EXAMPLE_LIMITS);
    ASSERT_TRUE(text);
    const LimitsFile file = parseLimits(*text);
    EXPECT_TRUE(file.problems.empty()) << describeProblem(file.problems.front());
    EXPECT_TRUE(file.any());
}

TEST(ChannelLimits, LooksInTheConfigFolderFirstThenBesideTheProgram) {
    const testing::TempFolder folder;
    const auto& root = folder.path();
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "program");
    const auto config = root / "config", program = root / "program";
    EXPECT_TRUE(loadLimits(config, program).path.empty());
    std::ofstream(program / limitsFileName) << "Mode = 0\n";
    EXPECT_EQ(loadLimits(config, program).path, program / limitsFileName);
    std::ofstream(config / limitsFileName) << "Mode = 1\nnonsense\n";
    const LoadedLimits loaded = loadLimits(config, program);
    EXPECT_EQ(loaded.path, config / limitsFileName);
    EXPECT_EQ(loaded.file.limits[0].redLow, 1.0);
    EXPECT_EQ(loaded.file.problems.size(), 1u);
}

TEST(ChannelLimits, ReadsTheSettingsFilesStartOnlyAndSkipsAByteOrderMark) {
    const testing::TempFolder folder;
    const auto& root = folder.path();
    const auto limits = root / limitsFileName;
    { std::ofstream(limits) << "\xEF\xBB\xBFMode = 0\nBatt Voltage = 3.3\n"; }
    const LoadedLimits plain = loadLimits(root, {});
    EXPECT_TRUE(plain.file.problems.empty()) << describeProblem(plain.file.problems.front());
    EXPECT_EQ(plain.file.limits[1].redLow, 3.3);
    // A gigabyte, sparse: read no further than the limit, and say so.
    std::filesystem::resize_file(limits, std::uintmax_t{1} << 30);
    const LoadedLimits huge = loadLimits(root, {});
    EXPECT_EQ(huge.file.limits[1].redLow, 3.3);
    ASSERT_TRUE(huge.readError);
    EXPECT_EQ(*huge.readError, limits.string() + " is longer than 64 KiB: only its first 64 KiB "
                                                 "were read");
    const auto conf = root / "conf.ini";
    { std::ofstream(conf) << "\xEF\xBB\xBFMISSION_START = 2021-02-01\n"; }
    const auto text = readTextFile(conf);
    ASSERT_TRUE(text);
    EXPECT_EQ(missionStartText(*text), "2021-02-01");
}

TEST(ChannelLimits, FindsTheMissionStartInConfIni) {
    EXPECT_EQ(missionStartText("IMAGE_PATH=/x\r\n mission_start = 2021-02-01 \r\n"), "2021-02-01");
    EXPECT_EQ(missionStartText("# MISSION_START=2020-01-01\nSCREENSHOT=YES\n"), std::nullopt);
}

TEST(ChannelLimits, ReadsTheMissionStartAsATimeOrSaysWhyNot) {
    const struct {
        const char* conf;
        std::optional<UnixSeconds> time;
        std::optional<std::string> problem;
    } cases[] = {
        {"SCREENSHOT=YES\n", std::nullopt, std::nullopt},
        {"MISSION_START = 2021-02-01 00:00:10\n", 1'612'137'610, std::nullopt},
        {"MISSION_START = 2021-02-30\n", std::nullopt,
         "MISSION_START \"2021-02-30\" is not a date (yyyy-mm-dd or yyyy-mm-dd hh:mm:ss)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        const MissionStart start = readMissionStart(c.conf);
        EXPECT_EQ(start.time, c.time);
        EXPECT_EQ(start.problem, c.problem);
    }
}

} // namespace
} // namespace vesk
