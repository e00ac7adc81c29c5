#pragma once

// Builds logs on disk and a main window whose dialogs answer from the test.

#include "channel_chart.h"
#include "kiss_writer.h"
#include "log_opener.h"
#include "main_window.h"
#include "read_gate.h"
#include "wait_until.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vesk::testing {

/// A log of `count` beacons, one timestamp frame before each, seconds counting up from
/// `firstSecond`; channel bytes are the beacon's number (mod 256) in every channel.
inline Bytes numberedLog(int count, int firstSecond = 0) {
    Bytes log;
    for (int i = 0; i < count; ++i) {
        const int s = firstSecond + i;
        char stamp[24];
        std::snprintf(stamp, sizeof stamp, "2016-09-08 %02d:%02d:%02d", s / 3600 % 24, s / 60 % 60,
                      s % 60);
        appendKiss(log, textFrame(stamp));
        const auto b = static_cast<std::uint8_t>((i + 1) % 256);
        appendKiss(log, beaconFrame({b, b, b, b, b, b, b, b, b}));
    }
    return log;
}

/// The stamp text of the beacon at `position`.
inline std::string stampOf(const BeaconList& beacons, int position) {
    const auto stamp = beacons.stamp(position);
    return std::string(stamp.data(), stamp.size());
}

/// What the status line says after an open of `logs` logs of numberedLog beacons (two frames
/// each), `beacons` in all, `last` read last.
inline QString readStatus(const QString& last, int logs, int beacons) {
    return readMessage(last, logs, beacons, 2u * static_cast<unsigned>(beacons));
}

/// The whole view against the store: panel, path, time, position text and chart.
inline void expectViewOf(Form1& w, int position) {
    const BeaconList& beacons = w.runState().beacons;
    const int count = beacons.beaconCount();
    EXPECT_EQ(w.HScroll1->value(), std::max(position, 1));
    EXPECT_EQ(w.Text2->text(), positionText(position, count));
    const BeaconShown shown = beaconShown(beacons, position, QLocale());
    for (int i = 0; i < channelCount; ++i) {
        EXPECT_EQ(w.Text1[i]->text(), shown.panel.values[i]) << i;
        EXPECT_EQ(w.panelTexts().values[i], shown.panel.values[i]) << i;
    }
    EXPECT_EQ(w.Label1->text(), shown.path);
    EXPECT_EQ(w.Label3->text(), shown.stamp);
    EXPECT_EQ(w.MSChart1->rowCount(), count);
    EXPECT_EQ(w.HScroll1->maximum(), std::max(count, 1));
}

class WindowTest : public ::testing::Test {
protected:
    struct Message {
        QString title, text;
    };

    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
        return path;
    }

    Form1& window() {
        if (!m_window) {
            WindowSeams seams;
            seams.chooseLogFiles = [this](QWidget*, const QString& filter) {
                ++dialogs;
                lastFilter = filter;
                return answer;
            };
            seams.showMessage = [this](QWidget*, const QString& title, const QString& text) {
                messages.push_back({title, text});
            };
            seams.showWarning = [this](QWidget*, const QString& title, const QString& text) {
                messages.push_back({title, text});
                ++warnings;
            };
            seams.startProcess = [](const QString&, const QStringList&,
                                    std::function<void(ProcessOutcome)> done) {
                done({false, false});
            };
            // On the read's thread: it must not touch the window.
            seams.readLogs = [this](std::span<const std::filesystem::path> paths,
                                    DecodeState& state, const ReadOptions& options) {
                return readLogs ? readLogs(paths, state, options)
                                : readLogFiles(paths, state, options);
            };
            seams.askText = [this](QWidget*, const QString&, const QString& label) {
                lastQuestion = label;
                return textAnswer;
            };
            // Options are remembered in the test's own folder.
            seams.optionsFile = optionsFile();
            seams.userConfigFolder = m_dir.filePath(QStringLiteral("config"));
            seams.chooseSaveFile = [this](QWidget*, const QString&, const QString& suggested,
                                          const QStringList& filters) {
                ++dialogs;
                lastSuggested = suggested;
                lastFilters = filters;
                return saveAnswer;
            };
            seams.chooseImageSize = [this](QWidget*, QSize) {
                return sizeAnswer;
            };
            seams.chooseLogToFollow = [this](QWidget*, const QString&) {
                return followAnswer;
            };
            seams.live = live;
            if (seams.live.recordingFile.empty())
                seams.live.recordingFile = m_dir.filePath(QStringLiteral("live.kss")).toStdString();
            seams.writeProgressAfter = writeProgressAfter;
            seams.readProgressAfter = readProgressAfter;
            m_window = std::make_unique<Form1>(std::move(seams), m_dir.path());
            // Shown, so the chart lays itself out as on the screen.
            m_window->show();
        }
        return *m_window;
    }

    /// Runs the open command with the dialog answering `paths` (nullopt: cancel), and waits
    /// for its read to end.
    void open(std::optional<QStringList> paths) {
        answer = std::move(paths);
        window().MenuFileOpen->trigger();
        waitForOpen();
    }
    /// Waits until no open is being read.
    void waitForOpen() {
        const LogOpener* opener = window().findChild<LogOpener*>();
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !opener->running(); })) << "the read did not end";
    }
    bool reading() {
        const LogOpener* opener = window().findChild<LogOpener*>();
        return opener && opener->running();
    }

    /// Where the windows of this test remember their options.
    QString optionsFile() const { return m_dir.filePath(QStringLiteral("window.ini")); }
    /// Closes the window; the next window() is a new one, as in the next run.
    void closeWindow() {
        if (m_window)
            m_window->close();
        m_window.reset();
    }

    template <class W> W* find(const char* name) {
        W* widget = window().findChild<W*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir m_dir;
    std::optional<QStringList> answer;
    int dialogs = 0;
    QString lastFilter;
    std::vector<Message> messages;
    std::optional<QString> textAnswer; ///< what the Go to Beacon box answers
    QString lastQuestion;              ///< what it asked
    int warnings = 0;                  ///< messages shown with a warning icon
    /// The answers of the Save As dialog and the picture size question (nullopt: cancel).
    std::optional<SaveChoice> saveAnswer;
    std::optional<QSize> sizeAnswer;
    QString lastSuggested;
    QStringList lastFilters;
    /// How long a write runs before the status line shows its progress.
    std::chrono::milliseconds writeProgressAfter{1000};
    /// How long an open reads before the status line shows its progress.
    std::chrono::milliseconds readProgressAfter{1000};
    /// The log File > Follow Kissfile follows (nullopt: cancel), and the live settings (the
    /// recording goes to live.kss in the test's folder unless they say otherwise).
    std::optional<QString> followAnswer;
    LiveSettings live = [] {
        LiveSettings settings;
        settings.followPoll = std::chrono::milliseconds(10);
        return settings;
    }();
    /// Reads the open's logs for the window, on the read's thread; empty: the real reader.
    LogsReader readLogs;

private:
    std::unique_ptr<Form1> m_window;
};

} // namespace vesk::testing
