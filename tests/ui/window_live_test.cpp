// The window while it decodes live: what the exports write and what the status line says.

#include "live_controller.h"
#include "status_line.h"
#include "ui_test_support.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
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

TEST_F(WindowLiveTest, TheIndicatorSaysWhereTheRecordingGoesAndALimitCrossedIsNoticedUntilSeen) {
    // Bytes 1 to 3 are 3.05 V to 3.15 V: below 3.2 V from the first live beacon on.
    QFile limits(m_dir.filePath("limits.ini"));
    ASSERT_TRUE(limits.open(QIODevice::WriteOnly));
    limits.write("Batt Voltage = 3.0, 3.2\n");
    limits.close();
    const QString followed = writeFile("station.kss", {});
    followAnswer = followed;
    Form1& w = window();
    w.MenuFileFollow->trigger();
    const QAction* indicator = w.findChild<QAction*>(QStringLiteral("Text4_live"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(w.windowTitle(), windowCaption());

    append(followed, 2, 0);
    ASSERT_TRUE(waitForBeacons(2));
    ASSERT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    EXPECT_EQ(indicator->toolTip().toStdString(),
              "live: recording to " + m_dir.filePath("live.kss").toStdString());
    const std::string notice = "LIMIT beacon #1: Batt Voltage below yellow low (3.2) (and 1 more)";
    EXPECT_EQ(w.windowTitle().toStdString(), notice + " - " + windowCaption().toStdString());
    EXPECT_TRUE(w.Text4->text().startsWith(QString::fromStdString(notice)) ||
                w.Text4->toolTip().startsWith(QString::fromStdString(notice)))
        << w.Text4->text().toStdString();
    EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("Text4_icon"))->isVisible(), true);

    // More beacons do not take it away; the operator using the window does.
    append(followed, 1, 2);
    ASSERT_TRUE(waitForBeacons(3));
    EXPECT_TRUE(w.windowTitle().startsWith("LIMIT beacon #1: Batt Voltage below yellow low (3.2) "
                                           "(and 2 more)"));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Frame1, &key);
    EXPECT_EQ(w.windowTitle(), windowCaption());
    EXPECT_FALSE(w.Text4->text().contains("LIMIT"));

    w.MenuFileDisconnect->trigger();
    EXPECT_FALSE(indicator->isVisible());
}

} // namespace
} // namespace vesk
