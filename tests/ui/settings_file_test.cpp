#include "file_names.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    file.write("# shots\r\nIMAGE_PATH=/d/\xe9t\xe9/Schnappsch\xc3\xbcsse/\r\n\r\nSCREENSHOT=NO");
    file.close();
    const SettingsLines read = readSettingsLines(path);
    ASSERT_EQ(read.lines.size(), 4);
    EXPECT_EQ(read.lines[0], "# shots");
    EXPECT_EQ(read.lines[2], "");
    EXPECT_EQ(read.lines[3], "SCREENSHOT=NO");
    // The folder's bytes stay as they are on disk, Latin-1 and UTF-8 alike.
    EXPECT_EQ(nativeFileName(read.lines[1]), "IMAGE_PATH=/d/\xe9t\xe9/Schnappsch\xc3\xbcsse/");
    EXPECT_TRUE(read.message.isEmpty());
    const SettingsLines missing = readSettingsLines(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_TRUE(missing.lines.isEmpty());
    EXPECT_TRUE(missing.message.isEmpty()) << "a missing file is the usual case";
}

TEST(ReadSettingsLines, ReadsOnlyTheStartOfARegularFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.ini"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    for (const QString& path : {fifo, zero, folder}) {
        SCOPED_TRACE(path.toStdString());
        const SettingsLines read = readSettingsLines(path); // returns at once, never grows
        EXPECT_TRUE(read.lines.isEmpty());
        EXPECT_EQ(read.message, path + " not read: it is not a regular file");
    }

    // A long file: the lines within the limit count, the line across it does not.
    const QString big = dir.filePath(QStringLiteral("big.ini"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SCREENSHOT=NO\n");
    const QByteArray filler = QByteArray(99, 'x') + '\n';
    constexpr auto limit = static_cast<qint64>(settingsReadLimit);
    while (file.size() + filler.size() <= limit)
        file.write(filler);
    file.write(QByteArray(limit - file.size() - 4, 'x') + "\nIMAGE_PATH=/late/\n");
    file.close();
    const SettingsLines read = readSettingsLines(big);
    EXPECT_EQ(read.lines.first(), "SCREENSHOT=NO");
    EXPECT_TRUE(read.lines.last().startsWith('x'));
    EXPECT_FALSE(read.message.isEmpty());
    EXPECT_TRUE(read.message.startsWith(big)) << read.message.toStdString();
    EXPECT_EQ(parseSettings(read.lines, program).imageFolder, program + "/");
}

TEST(ReadSettingsLines, SkipsAUtf8ByteOrderMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBFIMAGE_PATH=/shots/\n");
    file.close();
    EXPECT_EQ(parseSettings(readSettingsLines(path).lines, QStringLiteral("/p")).imageFolder,
              "/shots/");
}

} // namespace
} // namespace vesk
