#include "sids_settings.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr const char* complete = "CALLSIGN = N0CALL\n"
                                 "LATITUDE = 45.678\n"
                                 "LONGITUDE = -12.345\n"
                                 "NORAD_ID = 99999\n";

TEST(SidsSettings, ReadsTheStationFromConfIni) {
    const SidsSettings s =
        parseSidsSettings(std::string(complete) + "# SIDS_URL = https://not.this/\n"
                                                  "sids_url = https://sids.example/api/\n"
                                                  "SIDS_RATE = 2.5\n"
                                                  "MISSION_START = 2021-03-01\n");
    ASSERT_TRUE(s.station);
    EXPECT_EQ(s.station->callsign, "N0CALL");
    EXPECT_DOUBLE_EQ(s.station->latitude, 45.678);
    EXPECT_DOUBLE_EQ(s.station->longitude, -12.345);
    EXPECT_EQ(s.station->noradId, 99999u);
    EXPECT_EQ(s.url, "https://sids.example/api/");
    EXPECT_DOUBLE_EQ(s.rate, 2.5);
    EXPECT_EQ(s.missionStart, 1'614'556'800);
    EXPECT_EQ(s.whatIsMissing(), "");
    // Without them: SatNOGS DB's URL is the tool's to choose, ten frames a second.
    const SidsSettings plain = parseSidsSettings(complete);
    EXPECT_FALSE(plain.url);
    EXPECT_DOUBLE_EQ(plain.rate, 10);
}

TEST(SidsSettings, TakesPositionsWithTheirHemisphere) {
    const struct {
        const char* latitude;
        const char* longitude;
        double lat, lon;
    } cases[] = {
        {"45.678N", "12.345E", 45.678, 12.345},
        {"45.678s", "12.345w", -45.678, -12.345},
        {"-90", "180", -90, 180},
        {"+0.5", "-0", 0.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latitude);
        const SidsSettings s = parseSidsSettings(std::string("CALLSIGN=A\nNORAD_ID=1\nLATITUDE=") +
                                                 c.latitude + "\nLONGITUDE=" + c.longitude);
        ASSERT_TRUE(s.station) << s.whatIsMissing();
        EXPECT_DOUBLE_EQ(s.station->latitude, c.lat);
        EXPECT_DOUBLE_EQ(s.station->longitude, c.lon);
    }
}

TEST(SidsSettings, SaysWhichSettingIsMissingOrWrong) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "nothing is sent: /c/conf.ini sets no CALLSIGN, no LATITUDE, no LONGITUDE and no "
             "NORAD_ID"},
        {"CALLSIGN = N0CALL\nLONGITUDE = 1\nNORAD_ID =\n",
         "nothing is sent: /c/conf.ini sets no LATITUDE and no NORAD_ID"},
        {std::string(complete) + "LATITUDE = 91\n",
         "nothing is sent: LATITUDE \"91\" is not a latitude (degrees from -90 to 90, or "
         "45.678N, 45.678S)"},
        {std::string(complete) + "LONGITUDE = 12,5\n",
         "nothing is sent: LONGITUDE \"12,5\" is not a longitude (degrees from -180 to 180, or "
         "12.345E, 12.345W)"},
        {std::string(complete) + "LONGITUDE = -12W\n",
         "nothing is sent: LONGITUDE \"-12W\" is not a longitude (degrees from -180 to 180, or "
         "12.345E, 12.345W)"},
        {std::string(complete) + "CALLSIGN = N0 CALL\n",
         "nothing is sent: CALLSIGN \"N0 CALL\" is not a callsign (letters, digits, - and /)"},
        {std::string(complete) + "NORAD_ID = 0\n",
         "nothing is sent: NORAD_ID \"0\" is not a NORAD catalogue number (1 to 999999999)"},
        {std::string(complete) + "SIDS_RATE = fast\n",
         "nothing is sent: SIDS_RATE \"fast\" is not a number of frames a second (0 for no "
         "limit)"},
        {std::string(complete) + "MISSION_START = 2021-13-01\n",
         "nothing is sent: MISSION_START \"2021-13-01\" is not a date (yyyy-mm-dd or yyyy-mm-dd "
         "hh:mm:ss)"},
        {"LATITUDE = x\n", "nothing is sent: /c/conf.ini sets no CALLSIGN, no LONGITUDE and no "
                           "NORAD_ID; LATITUDE \"x\" is not a latitude (degrees from -90 to 90, "
                           "or 45.678N, 45.678S)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SidsSettings s = parseSidsSettings(c.text);
        s.confFile = "/c/conf.ini";
        EXPECT_FALSE(s.station && s.problems.empty());
        EXPECT_EQ(s.whatIsMissing(), c.message);
    }
    SidsSettings none = parseSidsSettings("");
    EXPECT_EQ(none.whatIsMissing({"/home/u/.config/vesk-decoder", "/etc/vesk-decoder"}),
              "nothing is sent: no conf.ini in /home/u/.config/vesk-decoder or "
              "/etc/vesk-decoder; it must set CALLSIGN, LATITUDE, LONGITUDE and NORAD_ID");
}

} // namespace
} // namespace vesk
