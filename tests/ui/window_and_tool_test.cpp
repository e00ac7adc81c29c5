// The window's export commands and the command-line tool write the same bytes.

#include "analysis_commands.h"
#include "cli.h"
#include "export_files.h"
#include "ui_test_support.h"
#include "write_progress.h"

#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <sstream>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::numberedLog;
using testing::textFrame;

class WindowAndTool : public testing::WindowTest,
                      public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

QByteArray take(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = file.readAll();
    file.close();
    QFile::remove(path);
    return bytes;
}

TEST_P(WindowAndTool, WriteTheSameFiles) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    testing::Bytes first, second;
    appendKiss(first, beaconFrame({0, 0, 0, 0, 0, 0, 0, 0, 0}, "EARLY", "NOTIME"));
    appendKiss(first, textFrame("2021-06-01 12:00:00"));
    appendKiss(first, beaconFrame({1, 79, 255, 40, 80, 1, 104, 108, 17}));
    appendKiss(second, textFrame("2021-06-02 01:02:03"));
    appendKiss(second, beaconFrame({2, 13, 127, 255, 3, 200, 7, 9, 5}));
    const QString b = writeFile("b.kss", second);
    const QString a = writeFile("A.kss", first);

    open(QStringList{b, a});
    window().HScroll1->setValue(2);
    window().WriteCSVFile->trigger();
    window().WriteTLMFile->trigger();
    const QByteArray csv = take(exportPath(b, QStringLiteral("csv")));
    const QByteArray tlm = take(exportPath(b, QStringLiteral("tlm")));
    ASSERT_FALSE(csv.isEmpty());
    ASSERT_FALSE(tlm.isEmpty());
    // The report's channel table shows beacon 2: 6.95 V, with the locale's separator.
    EXPECT_TRUE(tlm.contains(std::string_view(GetParam()) == "C" ? "6.95" : "6,95")) << tlm.data();

    std::ostringstream out, err;
    EXPECT_EQ(
        runCli({"--csv", "--tlm", "--beacon", "2", b.toStdString(), a.toStdString()}, out, err), 0)
        << err.str();
    EXPECT_EQ(take(exportPath(b, QStringLiteral("csv"))), csv);
    EXPECT_EQ(take(exportPath(b, QStringLiteral("tlm"))), tlm);
    EXPECT_EQ(out.str(), (exportPath(b, QStringLiteral("csv")) + " has been written\n" +
                          exportPath(b, QStringLiteral("tlm")) + " has been written\n")
                             .toStdString());
}

TEST_P(WindowAndTool, ReadNamesThatDifferOnlyInCaseInOneOrder) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    testing::Bytes lower, upper;
    appendKiss(lower, textFrame("2021-06-01 12:00:00"));
    appendKiss(lower, beaconFrame({1, 79, 255, 40, 80, 1, 104, 108, 17}));
    appendKiss(upper, beaconFrame({2, 13, 127, 255, 3, 200, 7, 9, 5}));
    const QString x = writeFile("x.kss", lower);
    const QString upperX = writeFile("X.kss", upper);
    // Byte order puts X.kss first, so both name their files after x.kss.
    const QString csvPath = exportPath(x, QStringLiteral("csv"));

    open(QStringList{x, upperX});
    window().WriteCSVFile->trigger();
    const QByteArray csv = take(csvPath);
    ASSERT_FALSE(csv.isEmpty());

    std::ostringstream out, err;
    EXPECT_EQ(runCli({"--csv", upperX.toStdString(), x.toStdString()}, out, err), 0) << err.str();
    EXPECT_EQ(take(csvPath), csv);
    EXPECT_EQ(out.str(), (csvPath + " has been written\n").toStdString());
}

// Logs without a beacon: the window writes the blank table the tool writes, not made-up values.
TEST_P(WindowAndTool, WriteTheSameFilesWithoutBeacons) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    testing::Bytes other;
    appendKiss(other, textFrame("2021-06-01 12:00:00"));
    const QString logs[] = {writeFile("none.kss", other), writeFile("empty.kss", {})};
    for (const QString& log : logs) {
        SCOPED_TRACE(log.toStdString());
        open(QStringList{writeFile("good.kss", numberedLog(28))});
        window().HScroll1->setValue(3);
        open(QStringList{log});
        window().WriteCSVFile->trigger();
        window().WriteTLMFile->trigger();
        const QByteArray csv = take(exportPath(log, QStringLiteral("csv")));
        const QByteArray tlm = take(exportPath(log, QStringLiteral("tlm")));
        ASSERT_FALSE(tlm.isEmpty());
        EXPECT_FALSE(tlm.contains("SAFE")) << tlm.data();
        EXPECT_FALSE(tlm.contains("0.00")) << tlm.data();

        std::ostringstream out, err;
        EXPECT_EQ(runCli({"--csv", "--tlm", log.toStdString()}, out, err), 0) << err.str();
        EXPECT_EQ(take(exportPath(log, QStringLiteral("csv"))), csv);
        EXPECT_EQ(take(exportPath(log, QStringLiteral("tlm"))), tlm);
    }
}

// An unreadable log among others: both skip it, say the same and write for the logs read.
TEST_P(WindowAndTool, WriteTheSameFilesWhenALogCannotBeRead) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    const QString a = writeFile("a.kss", numberedLog(4));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dir.kss"));
    const QString dir = m_dir.filePath("dir.kss");
    const QString c = writeFile("c.kss", numberedLog(5, 100));
    open(QStringList{c, dir, a});
    const QString status =
        window().Text4->toolTip().isEmpty() ? window().Text4->text() : window().Text4->toolTip();
    EXPECT_EQ(status, "2 of 3 logs read; " + dir + ": Is a directory");
    window().WriteCSVFile->trigger();
    window().WriteTLMFile->trigger();
    const QByteArray csv = take(exportPath(c, QStringLiteral("csv")));
    const QByteArray tlm = take(exportPath(c, QStringLiteral("tlm")));
    ASSERT_FALSE(csv.isEmpty());
    ASSERT_FALSE(tlm.isEmpty());

    std::ostringstream out, err;
    EXPECT_EQ(
        runCli({"--csv", "--tlm", a.toStdString(), dir.toStdString(), c.toStdString()}, out, err),
        1);
    EXPECT_NE(err.str().find(status.toStdString()), std::string::npos) << err.str();
    EXPECT_EQ(take(exportPath(c, QStringLiteral("csv"))), csv);
    EXPECT_EQ(take(exportPath(c, QStringLiteral("tlm"))), tlm);
}

// A write of several pieces: the status line tells how far it is, the window takes events
// between pieces but refuses what would change the store or write, and the bytes are the tool's.
TEST_P(WindowAndTool, ALongWriteShowsProgressRefusesCommandsAndWritesTheToolsBytes) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    writeProgressAfter = std::chrono::milliseconds(0);
    const int count = 2 * exportPieceBeacons + 5;
    const QString log = writeFile("pass.kss", numberedLog(count));
    const QString other = writeFile("other.kss", numberedLog(3));
    open(QStringList{log});
    window().HScroll1->setValue(2);
    const struct {
        const char* extension;
        QAction* command;
        QAction* otherCommand;
    } cases[] = {{"csv", window().WriteCSVFile, window().WriteTLMFile},
                 {"tlm", window().WriteTLMFile, window().WriteCSVFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const QString path = exportPath(log, QLatin1String(c.extension));
        const QString otherPath =
            exportPath(log, QLatin1String(std::string_view(c.extension) == "csv" ? "tlm" : "csv"));
        saveAnswer = SaveChoice{m_dir.filePath("beacons.csv"), beaconExportFilters().first()};
        const int dialogsBefore = dialogs;
        const std::size_t messagesBefore = messages.size();
        QString shownMeanwhile;
        QTimer::singleShot(0, &window(), [&] {
            shownMeanwhile = window().Text4->toolTip().isEmpty() ? window().Text4->text()
                                                                 : window().Text4->toolTip();
            window().MenuFileOpen->trigger();
            window().openDroppedFiles({other});
            c.otherCommand->trigger();
            c.command->trigger();
            window().MenuFileExportBeacons->trigger();
            window().Command1->click();
            window().HScroll1->setValue(3); // the file keeps the panel of the command
        });
        c.command->trigger();
        EXPECT_EQ(shownMeanwhile, writeProgressText(path, exportPieceBeacons, count));
        EXPECT_EQ(dialogs, dialogsBefore);
        EXPECT_EQ(messages.size(), messagesBefore);
        EXPECT_EQ(window().runState().beacons.beaconCount(), count);
        EXPECT_FALSE(QFile::exists(otherPath));
        EXPECT_FALSE(QFile::exists(m_dir.filePath("beacons.csv")));
        const QByteArray written = take(path);
        ASSERT_FALSE(written.isEmpty());

        std::ostringstream out, err;
        EXPECT_EQ(runCli({"--csv", "--tlm", "--beacon", "2", log.toStdString()}, out, err), 0)
            << err.str();
        EXPECT_TRUE(take(path) == written);
        take(otherPath);
        window().HScroll1->setValue(2);
    }
}

// Closed while it writes: the file is finished, then the window closes.
TEST_P(WindowAndTool, ClosingDuringAWriteFinishesTheFileFirst) {
    QLocale::setDefault(QLocale(QLatin1String(GetParam())));
    const int count = exportPieceBeacons + 1;
    const QString log = writeFile("pass.kss", numberedLog(count));
    open(QStringList{log});
    const QString path = exportPath(log, QStringLiteral("csv"));
    QTimer::singleShot(0, &window(), [this] { window().close(); });
    window().WriteCSVFile->trigger();
    EXPECT_FALSE(window().isVisible());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() ==
                csvContent(window().runState().beacons, window().panelTexts(), QLocale()));
}

INSTANTIATE_TEST_SUITE_P(Locales, WindowAndTool, ::testing::Values("C", "de_DE"));

} // namespace
} // namespace vesk
