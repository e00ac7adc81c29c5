// The window while it decodes live: what the exports write and what the status line says.

#include "live_controller.h"
#include "status_line.h"
#include "ui_test_support.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <fstream>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::waitUntil;
using testing::WindowTest;

class WindowLiveTest : public WindowTest {
protected:
    /// Follows `name`, a log of `count` beacons, until the window shows them all.
    QString follow(const char* name, int count) {
        const QString path = writeFile(name, numberedLog(count));
        followAnswer = path;
        window().MenuFileFollow->trigger();
        EXPECT_TRUE(waitForBeacons(count));
        return path;
    }
    /// Appends `count` beacons to the followed log, timed after the first `after`.
    void append(const QString& path, int count, int after) {
        const testing::Bytes more = numberedLog(after + count);
        const testing::Bytes before = numberedLog(after);
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(more.data() + before.size()),
                  static_cast<std::streamsize>(more.size() - before.size()));
    }
    bool waitForBeacons(int count) {
        return waitUntil([&] { return window().runState().beacons.beaconCount() >= count; });
    }
};

TEST_F(WindowLiveTest, WriteCsvFileWithoutALogWritesBesideTheFollowedLogAndTheViewFollowsOn) {
    // It said "no input file", as if no beacon had come.
    const QString followed = follow("station.kss", 3);
    Form1& w = window();
    EXPECT_EQ(w.HScroll1->value(), 3);
    w.WriteCSVFile->trigger();
    const QString csv = m_dir.filePath("station.csv");
    EXPECT_EQ(w.Text4->text().toStdString(), (csv + " has been written").toStdString());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 4) << "the header and the three beacons";
    EXPECT_EQ(w.runState().logsRead, std::vector<std::string>{followed.toStdString()})
        << "no export may replace the log followed";

    append(followed, 2, 3);
    ASSERT_TRUE(waitForBeacons(5));
    EXPECT_EQ(w.HScroll1->value(), 5) << "the panel follows the newest beacon";
    EXPECT_EQ(w.Text2->text(), positionText(5, 5));
}

} // namespace
} // namespace vesk
