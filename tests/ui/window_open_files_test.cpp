// Choosing, dropping and reading logs through the open command.

#include "ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace vesk {
namespace {

using testing::expectViewOf;
using testing::numberedLog;
using testing::stampOf;
using testing::WindowTest;

TEST_F(WindowTest, ReadsTheChosenLogsInSortedOrder) {
    const QString b = writeFile("b.kss", numberedLog(2, 200));
    const QString a = writeFile("A.kss", numberedLog(3, 100));
    const QString c = writeFile("c.kss", numberedLog(1, 300));
    open(QStringList{c, b, a});
    Form1& w = window();
    EXPECT_EQ(lastFilter, "Log Files (*.kss);;Text Files (*.txt);;All Files (*)");
    EXPECT_EQ(w.List3,
              (std::vector<std::string>{a.toStdString(), b.toStdString(), c.toStdString()}));
    const BeaconList& beacons = w.runState().beacons;
    ASSERT_EQ(beacons.beaconCount(), 6);
    EXPECT_EQ(stampOf(beacons, 1), "2016-09-08 00:01:40");
    EXPECT_EQ(stampOf(beacons, 6), "2016-09-08 00:05:00"); // the last name is read too
    EXPECT_EQ(w.Text4->text(), testing::readStatus(c, 3, 6));
    EXPECT_EQ(w.Text4->toolTip(),
              testing::readStatus(c, 3, 6) + "\nlogs read:\n" + a + '\n' + b + '\n' + c)
        << "the logs read, in their order";
    EXPECT_EQ(w.runState().currentFile, c.toStdString());
    EXPECT_TRUE(w.Option1[3]->isChecked());
    EXPECT_EQ(w.Frame1->title(), "3V3 Bus Current (mA)");
    EXPECT_EQ(w.MSChart1->rowCount(), 6);
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, CancelBeforeAnyChoiceReadsNothing) {
    window().Option1[2]->click();
    open(std::nullopt);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(window().runState().beacons.beaconCount(), 0);
    for (const QLineEdit* box : window().Text1)
        EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowTest, CancelAfterAChoiceReadsTheSameLogsAgain) {
    const QString a = writeFile("a.kss", numberedLog(4));
    const QString b = writeFile("b.kss", numberedLog(6));
    open(QStringList{b, a});
    open(std::nullopt);
    EXPECT_EQ(window().runState().beacons.beaconCount(), 10);
    EXPECT_EQ(window().Text4->text(), testing::readStatus(b, 2, 10));
    EXPECT_EQ(window().Text2->text(), "#1 / 10");
}

TEST_F(WindowTest, TooManyFilesShowsTheMessageAndReadsNothing) {
    const QString a = writeFile("a.kss", numberedLog(4));
    open(QStringList{a});
    window().HScroll1->setValue(3);
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << m_dir.filePath(QStringLiteral("log-with-a-long-name-%1.kss").arg(i));
    open(many);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, applicationTitle());
    EXPECT_EQ(messages[0].text, "Es wurden zu viele Dateien ausgewählt!");
    EXPECT_EQ(window().List3, (std::vector<std::string>{a.toStdString()}));
    EXPECT_EQ(window().runState().beacons.beaconCount(), 0);
    // Nothing read: the view shows the empty store, not the logs of before.
    expectViewOf(window(), 0);
    EXPECT_TRUE(window().runState().currentFile.empty());
}

TEST_F(WindowTest, AnUnreadableLogIsSkippedAndTheRestAreRead) {
    const QString a = writeFile("a.kss", numberedLog(4));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dir.kss"));
    const QString dir = m_dir.filePath("dir.kss");
    const QString missing = m_dir.filePath("e.kss");
    const QString f = writeFile("f.kss", numberedLog(5));
    struct Case {
        const char* name;
        QStringList logs;
        int beacons;
        QString currentFile;
        QString status;
    };
    // The window names each log by its full path.
    const QString isDir = dir + ": Is a directory";
    const Case cases[] = {
        {"one of three", {a, dir, f}, 9, f, "2 of 3 logs read; " + isDir},
        {"two of four",
         {missing, a, dir, f},
         9,
         f,
         "2 of 4 logs read; " + isDir + "; " + missing + ": No such file or directory"},
        {"the last one", {a, dir}, 4, a, "1 of 2 logs read; " + isDir},
        {"the only one", {dir}, 0, {}, "0 of 1 logs read; " + isDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(QStringList{writeFile("good.kss", numberedLog(28))});
        window().HScroll1->setValue(3);
        open(c.logs);
        Form1& w = window();
        EXPECT_EQ(w.runState().beacons.beaconCount(), c.beacons);
        EXPECT_EQ(w.runState().currentFile, c.currentFile.toStdString());
        expectViewOf(w, c.beacons == 0 ? 0 : std::min(3, c.beacons));
        // Elided on the status line when long; whole in its tooltip.
        EXPECT_EQ(w.Text4->toolTip().isEmpty() ? w.Text4->text() : w.Text4->toolTip(), c.status);
        EXPECT_NE(w.Text4->palette().color(QPalette::Text), QColor(128, 128, 128));
        EXPECT_TRUE(messages.empty());
        // The exports go beside the log read last, never beside the one that failed.
        QFile::remove(m_dir.filePath("dir.csv"));
        w.WriteCSVFile->trigger();
        EXPECT_FALSE(QFile::exists(m_dir.filePath("dir.csv")));
        if (!c.currentFile.isEmpty()) {
            EXPECT_TRUE(QFile::exists(exportPath(c.currentFile, "csv")));
        }
    }
}

TEST_F(WindowTest, TheViewIsRefreshedOnceAfterAllLogs) {
    open(QStringList{writeFile("before.kss", numberedLog(7))});
    QStringList logs;
    for (int i = 0; i < 3; ++i)
        logs << writeFile(QStringLiteral("log%1.kss").arg(i), numberedLog(10 + i));
    int replots = 0;
    QObject::connect(window().MSChart1, &QCustomPlot::afterReplot, [&] { ++replots; });
    open(logs);
    EXPECT_EQ(replots, 1);
    expectViewOf(window(), 1);
    EXPECT_EQ(window().Text2->text(), "#1 / 33");
}

TEST_F(WindowTest, DroppedLogsAreReadAsIfChosen) {
    const QString b = writeFile("b.kss", numberedLog(2, 200));
    const QString a = writeFile("a.kss", numberedLog(3, 100));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    // Taken as a copy whatever the source proposes; a source that can only move is refused.
    const struct {
        const char* name;
        Qt::DropActions offered;
        bool accepted;
    } cases[] = {
        {"copy", Qt::CopyAction, true},
        {"copy or move", Qt::CopyAction | Qt::MoveAction, true},
        {"move only", Qt::MoveAction, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(QStringList{writeFile("other.kss", numberedLog(1))});
        const int dialogsBefore = dialogs;
        QDragEnterEvent enter(QPoint(100, 100), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(100, 100), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        waitForOpen();
        if (!c.accepted) {
            EXPECT_EQ(window().runState().beacons.beaconCount(), 1);
            continue;
        }
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        EXPECT_EQ(dialogs, dialogsBefore);
        EXPECT_EQ(window().List3, (std::vector<std::string>{a.toStdString(), b.toStdString()}));
        EXPECT_EQ(window().runState().beacons.beaconCount(), 5);
        EXPECT_EQ(window().Text4->text(), testing::readStatus(b, 2, 5));
    }
}

TEST_F(WindowTest, ReadsRealCapturesWithoutBeacons) {
    const QDir real(QStringLiteral(VESK_REAL_TESTDATA "/opencosmos-qb01"));
    if (!real.exists())
        GTEST_SKIP() << "no real captures in this clone";
    QStringList paths;
    for (const QString& name : real.entryList({"*.kss"}, QDir::Files))
        paths << real.filePath(name);
    open(paths);
    EXPECT_EQ(window().runState().beacons.beaconCount(), 0);
    EXPECT_TRUE(window().Text4->text().startsWith(
        QStringLiteral("no beacons in %1 logs (").arg(paths.size())))
        << window().Text4->text().toStdString();
    expectViewOf(window(), 0);
}

} // namespace
} // namespace vesk
