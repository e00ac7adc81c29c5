#include "settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk {
namespace {

const QString program = QStringLiteral("/opt/vesk");

TEST(ParseSettings, AppliesTheLinesOverTheDefaults) {
    struct Case {
        const char* name;
        QStringList lines;
        QString imageFolder;
        bool shown;
    };
    const Case cases[] = {
        {"no lines", {}, "/opt/vesk/", true},
        {"lower case with spaces", {"screenshot = yes"}, "/opt/vesk/", true},
        {"NO hides", {"SCREENSHOT=NO"}, "/opt/vesk/", false},
        {"empty value hides", {"SCREENSHOT="}, "/opt/vesk/", false},
        {"YES and more hides", {"SCREENSHOT=YES # on"}, "/opt/vesk/", false},
        {"tab is no space", {"SCREENSHOT=YES\t"}, "/opt/vesk/", false},
        {"comment", {"#SCREENSHOT=NO"}, "/opt/vesk/", true},
        {"indented comment is an unknown key", {" #SCREENSHOT=NO"}, "/opt/vesk/", true},
        {"image path keeps its case", {"image_path =  /data/Shots/ "}, "/data/Shots/", true},
        {"no slash added", {"IMAGE_PATH=/data/shots"}, "/data/shots", true},
        {"empty image path", {"IMAGE_PATH="}, "", true},
        {"first = splits", {"IMAGE_PATH=/a=b/"}, "/a=b/", true},
        {"later line wins", {"IMAGE_PATH=/one/", "IMAGE_PATH=/two/"}, "/two/", true},
        {"line without = ignored", {"SCREENSHOT", "IMAGE_PATH=/x/"}, "/x/", true},
        {"unknown key ignored", {"COLOUR=red", "", "SCREENSHOT=no"}, "/opt/vesk/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupSettings settings = parseSettings(c.lines, program);
        EXPECT_EQ(settings.imageFolder, c.imageFolder);
        EXPECT_EQ(settings.screenshotShown, c.shown);
    }
}

TEST(ReadSettingsLines, SplitsCrLfAndKeepsALastLineWithoutEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# shots\r\nIMAGE_PATH=/d/\xe9t\xe9/\r\n\r\nSCREENSHOT=NO");
    file.close();
    EXPECT_EQ(readSettingsLines(path),
              (QStringList{"# shots", QString::fromLatin1("IMAGE_PATH=/d/\xe9t\xe9/"), "",
                           "SCREENSHOT=NO"}));
    EXPECT_TRUE(readSettingsLines(dir.filePath(QStringLiteral("missing.ini"))).isEmpty());
}

} // namespace
} // namespace vesk
