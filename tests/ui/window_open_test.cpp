// The open command reads off the window's thread: the window answers meanwhile, shows how far
// the read is, refuses what would change the store or write, and a cancel leaves the store
// shown as it was.

#include "analysis_commands.h"
#include "export_files.h"
#include "snapshot.h"
#include "ui_test_support.h"

#include <QAction>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <atomic>
#include <thread>

namespace vesk {
namespace {

using testing::expectViewOf;
using testing::numberedLog;
using testing::ReadGate;
using testing::waitUntil;

class WindowOpenTest : public testing::WindowTest {
protected:
    /// Opens `log` and leaves the window showing its beacon 3, as an operator would.
    void showFirst(const QString& log) {
        open(QStringList{log});
        window().HScroll1->setValue(3);
    }
    /// Starts an open of `logs` whose read waits at `gate` before it reads, and returns once
    /// the read waits there.
    void startHeldOpen(const QStringList& logs, ReadGate& gate) {
        readLogs = [&gate](std::span<const std::filesystem::path> paths, DecodeState& state,
                           const ReadOptions& options) {
            gate.wait(options.stop);
            return readLogFiles(paths, state, options);
        };
        answer = logs;
        window().MenuFileOpen->trigger();
        ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
    }
    QString status() {
        return window().Text4->toolTip().isEmpty() ? window().Text4->text()
                                                   : window().Text4->toolTip();
    }
};

TEST_F(WindowOpenTest, ReadsOffTheWindowsThreadWhileTheWindowAnswers) {
    showFirst(writeFile("a.kss", numberedLog(10)));
    const QString b = writeFile("b.kss", numberedLog(20));
    std::atomic<std::thread::id> readBy;
    ReadGate gate;
    readLogs = [&](std::span<const std::filesystem::path> paths, DecodeState& state,
                   const ReadOptions& options) {
        readBy = std::this_thread::get_id();
        gate.wait(options.stop);
        return readLogFiles(paths, state, options);
    };
    answer = QStringList{b};
    window().MenuFileOpen->trigger();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
    EXPECT_NE(readBy.load(), std::this_thread::get_id());
    // The store shown is still there to look through.
    window().HScroll1->setValue(4);
    expectViewOf(window(), 4);
    EXPECT_EQ(window().Text2->text(), "#4 / 10");
    gate.open();
    waitForOpen();
    expectViewOf(window(), 4);
    EXPECT_EQ(window().Text2->text(), "#4 / 20");
    EXPECT_EQ(status(), testing::readStatus(b, 1, 20));
}

TEST_F(WindowOpenTest, CancellingLeavesTheStoreShownAsItWas) {
    const QString a = writeFile("a.kss", numberedLog(6));
    const QString b = writeFile("b.kss", numberedLog(9));
    const struct {
        const char* name;
        std::function<void(Form1&)> cancel;
        bool closes;
    } cases[] = {
        {"Esc",
         [](Form1& w) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(w.Text2, &esc);
         },
         false},
        {"the close box", [](Form1& w) { w.close(); }, true},
        {"Exit", [](Form1& w) { w.MenuFileExit->trigger(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window().show();
        readLogs = {};
        showFirst(a);
        ReadGate gate;
        startHeldOpen({b}, gate);
        c.cancel(window());
        waitForOpen();
        Form1& w = window();
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(w.runState().beacons.beaconCount(), 6);
        EXPECT_EQ(w.runState().currentFile, a.toStdString());
        expectViewOf(w, 3);
        w.HScroll1_Change(); // the result gives way to the lasting text
        EXPECT_EQ(status(), testing::readStatus(a, 1, 6));
        EXPECT_EQ(w.options().recent.front(), QStringList{a}) << "not an open that happened";
        // The next open reads again.
        readLogs = {};
        open(QStringList{b});
        EXPECT_EQ(w.runState().beacons.beaconCount(), 9);
    }
}

TEST_F(WindowOpenTest, ShowsHowFarTheReadIsOnlyAfterAWhile) {
    const QString a = writeFile("a.kss", numberedLog(40));
    const QString b = writeFile("b.kss", numberedLog(40));
    const struct {
        std::chrono::milliseconds after;
        bool shown;
    } cases[] = {{std::chrono::milliseconds(0), true}, {std::chrono::hours(1), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        closeWindow();
        readProgressAfter = c.after;
        std::vector<QString> texts;
        QObject::connect(window().Text4, &QLineEdit::textChanged,
                         [&](const QString& text) { texts.push_back(text); });
        ReadGate gate;
        readLogs = [&](std::span<const std::filesystem::path> paths, DecodeState& state,
                       const ReadOptions& options) {
            *options.bytesRead += QFileInfo(a).size(); // the first of two logs alike
            gate.wait(options.stop);
            return readLogFiles(paths, state, options);
        };
        answer = QStringList{a, b};
        window().MenuFileOpen->trigger();
        ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
        const QString progress = QStringLiteral("reading 2 logs, 50 %");
        if (c.shown) {
            EXPECT_TRUE(waitUntil([&] { return window().Text4->text() == progress; }));
        }
        gate.open();
        waitForOpen();
        const bool seen = std::find(texts.begin(), texts.end(), progress) != texts.end();
        EXPECT_EQ(seen, c.shown);
        EXPECT_EQ(window().Text4->text(), testing::readStatus(b, 2, 80))
            << "the open's result replaces it";
    }
}

TEST_F(WindowOpenTest, CommandsThatChangeTheStoreOrWriteWaitForTheRead) {
    const QString a = writeFile("a.kss", numberedLog(4));
    const QString b = writeFile("b.kss", numberedLog(5));
    const QString c = writeFile("c.kss", numberedLog(6));
    showFirst(a);
    Form1& w = window();
    ReadGate gate;
    startHeldOpen({b}, gate);
    saveAnswer = SaveChoice{m_dir.filePath("beacons.csv"), beaconExportFilters().first()};
    sizeAnswer = QSize(200, 100);
    const int dialogsBefore = dialogs;
    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {
        {"Open",
         [&] {
             w.MenuFileOpen->trigger();
         }},
        {"a drop",
         [&] {
             w.openDroppedFiles({c});
         }},
        {"Recent",
         [&] {
             w.MnuFileRecent->actions().front()->trigger();
         }},
        {"Write CSV File",
         [&] {
             w.WriteCSVFile->trigger();
         }},
        {"Write TLM File",
         [&] {
             w.WriteTLMFile->trigger();
         }},
        {"Export Beacons",
         [&] {
             w.MenuFileExportBeacons->trigger();
         }},
        {"Save Chart As",
         [&] {
             w.MenuFileSaveChart->trigger();
         }},
        {"the snapshot button",
         [&] {
             w.Command1->click();
         }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        command.command();
        EXPECT_TRUE(reading());
    }
    EXPECT_EQ(dialogs, dialogsBefore);
    EXPECT_TRUE(messages.empty());
    gate.open();
    waitForOpen();
    EXPECT_EQ(w.runState().beacons.beaconCount(), 5) << "b.kss alone";
    // What the commands would have written: beside a.kss, or where the Save As dialog says.
    for (const char* name : {"a.csv", "a.tlm", "a.bmp", "beacons.csv", "beacons.csv.png"})
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QLatin1String(name)))) << name;
}

TEST_F(WindowOpenTest, OutOfMemoryIsReportedAndTheViewIsWhatIsStored) {
    const QString a = writeFile("a.kss", numberedLog(4));
    const QString b = writeFile("b.kss", numberedLog(6));
    const QString c = writeFile("c.kss", numberedLog(5));
    const struct {
        const char* name;
        LogsReader reader;
        int beacons;
        QString reported;
        const char* read;
    } cases[] = {
        // The reader reports the log it ran out in and reads no further.
        {"in b.kss",
         [](std::span<const std::filesystem::path> paths, DecodeState& state, const ReadOptions&) {
             return std::vector<LogOutcome>{
                 {readLogFile(paths[0], state), std::nullopt},
                 {std::nullopt, LogReadError(paths[1].string(), "out of memory",
                                             LogReadError::Kind::OutOfMemory)}};
         },
         4, b, "1 of 3 logs read"},
        // Nothing of the open stays.
        {"outside any log",
         [](std::span<const std::filesystem::path> paths, DecodeState& state,
            const ReadOptions&) -> std::vector<LogOutcome> {
             readLogFile(paths[0], state);
             throw std::bad_alloc();
         },
         0, a, "0 of 3 logs read"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        readLogs = {};
        showFirst(writeFile("good.kss", numberedLog(28)));
        readLogs = t.reader;
        open(QStringList{c, b, a});
        Form1& w = window();
        EXPECT_EQ(w.runState().beacons.beaconCount(), t.beacons);
        expectViewOf(w, t.beacons == 0 ? 0 : 3);
        EXPECT_EQ(w.runState().currentFile, t.beacons == 0 ? "" : a.toStdString());
        EXPECT_EQ(status(), "out of memory while reading " + t.reported + "; " + t.read);
        EXPECT_TRUE(w.findChild<QAction*>("Text4_icon")->isVisible());
    }
}

} // namespace
} // namespace vesk
