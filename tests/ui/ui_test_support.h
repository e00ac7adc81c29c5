#pragma once

// Builds logs on disk and a main window whose dialogs answer from the test.

#include "kiss_writer.h"
#include "main_window.h"

#include <QFile>
#include <QTemporaryDir>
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
            seams.readLogs = [this](std::span<const std::filesystem::path> paths,
                                    DecodeState& state, const ReadOptions& options) {
                if (!readLog)
                    return readLogFiles(paths, state, options);
                std::vector<LogOutcome> outcomes;
                for (const auto& path : paths) {
                    try {
                        outcomes.push_back({readLog(path, state), std::nullopt});
                    } catch (const LogReadError& e) {
                        outcomes.push_back({std::nullopt, e});
                        if (e.outOfMemory())
                            break;
                    }
                }
                return outcomes;
            };
            seams.askText = [this](QWidget*, const QString&, const QString&) {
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
            seams.writeProgressAfter = writeProgressAfter;
            m_window = std::make_unique<Form1>(std::move(seams), m_dir.path());
            // Shown, so the chart lays itself out as on the screen.
            m_window->show();
        }
        return *m_window;
    }

    /// Runs the open command with the dialog answering `paths` (nullopt: cancel).
    void open(std::optional<QStringList> paths) {
        answer = std::move(paths);
        window().MenuFileOpen->trigger();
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
    int warnings = 0;                  ///< messages shown with a warning icon
    /// The answers of the Save As dialog and the picture size question (nullopt: cancel).
    std::optional<SaveChoice> saveAnswer;
    std::optional<QSize> sizeAnswer;
    QString lastSuggested;
    QStringList lastFilters;
    /// How long a write runs before the status line shows its progress.
    std::chrono::milliseconds writeProgressAfter{1000};
    /// Reads a log for the window; empty: the real reader.
    std::function<LogStats(const std::filesystem::path&, DecodeState&)> readLog;

private:
    std::unique_ptr<Form1> m_window;
};

} // namespace vesk::testing
