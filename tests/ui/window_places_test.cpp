// Where the window reads conf.ini and puts its snapshots, run from a build and installed.

#include "main_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk {
namespace {

void writeConf(const QString& folder, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/conf.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

TEST(WindowPlaces, AnInstalledWindowReadsTheSystemFolderAndNeverWritesIntoItsOwn) {
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString program = root.filePath("bin"), system = root.filePath("etc"),
                  pictures = root.filePath("Pictures");
    writeConf(program, "IMAGE_PATH = /from/program/\n");
    const struct {
        const char* name;
        bool installed;
        bool systemConf;
        QString imageFolder;
    } cases[] = {
        {"a build reads its own folder", false, false, "/from/program/"},
        {"installed, the program's folder is passed over", true, false, pictures + "/"},
        {"installed, the system folder is read", true, true, "/from/system/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(system).removeRecursively();
        if (c.systemConf)
            writeConf(system, "IMAGE_PATH = /from/system/\n");
        WindowSeams seams;
        seams.userConfigFolder = root.filePath("config"); // none there
        seams.picturesFolder = pictures;
        if (c.installed) {
            seams.settingsFolder = system;
            seams.programInstalled = true;
        }
        const Form1 window(std::move(seams), program);
        EXPECT_EQ(window.runState().imageFolder, c.imageFolder.toStdString());
    }
}

} // namespace
} // namespace vesk
