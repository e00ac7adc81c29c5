// The main window's open command: the logs chosen, dropped or named again by File > Recent are
// read off the window's thread into a fresh store, which replaces the one shown when the read
// ends; meanwhile the window answers, says how far the read is, and Esc, closing or Exit
// cancels it. Live beacons that arrive meanwhile go after the logs' beacons.

#include "channel_chart.h"
#include "file_names.h"
#include "live_controller.h"
#include "log_guard.h"
#include "log_opener.h"
#include "main_window.h"
#include "open_command.h"
#include "read_outcome.h"
#include "status_line.h"
#include "window_analysis.h"

#include <QApplication>
#include <QFileInfo>
#include <QRadioButton>
#include <filesystem>

namespace vesk {

namespace {

/// How often the status line's progress is brought up to date.
constexpr std::chrono::milliseconds progressStep{200};

QString readProgressText(std::size_t logs, int percent) {
    return QStringLiteral("reading %1 log%2, %3 %")
        .arg(logs)
        .arg(logs == 1 ? "" : "s")
        .arg(percent);
}

// The logs an open read, for the status line's tooltip; one log is named on the line itself.
QString readLogsText(const std::vector<LogHealth>& logs) {
    if (logs.size() < 2)
        return {};
    QStringList lines{QStringLiteral("logs read:")};
    for (const LogHealth& log : logs)
        lines << fileNameText(log.path);
    return lines.join('\n');
}

} // namespace

void Form1::setUpOpen() {
    connect(m_opener, &LogOpener::ended, this, &Form1::finishOpen);
    connect(&m_openProgress, &QTimer::timeout, this, &Form1::showOpenProgress);
}

bool Form1::opening() const {
    return m_opener->running();
}

void Form1::MenuFileOpen_Click() {
    if (busy())
        return;
    m_live->hold(); // live beacons go after the logs' beacons; released when the open ends
    openChosen(m_seams.chooseLogFiles(this, logFileFilter()));
}

void Form1::openDroppedFiles(const QStringList& paths) {
    if (busy() || paths.isEmpty())
        return;
    // Named on a command line they may be relative to its working folder; the dialog
    // answers absolute paths, and the status line, the exports and Recent rely on that.
    QStringList absolute;
    for (const QString& path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    m_live->hold();
    openChosen(absolute);
}

void Form1::openChosen(const std::optional<QStringList>& answer) {
    if (answer && !answerFits(*answer)) {
        m_seams.showMessage(this, applicationTitle(),
                            QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
        // Nothing is read, and nothing of the logs read before stays.
        m_analysis->views->setLogs({});
        m_store->replace(DecodeState(), {}, {});
        m_live->release();
        return;
    }
    if (answer)
        List3 = workList(*answer);
    startOpen(answer);
}

void Form1::startOpen(const std::optional<QStringList>& answer) {
    // A copy: the list read is the one shown on the status line and kept from the exports.
    m_openEntries = List3;
    m_openAnswer = answer;
    std::vector<std::filesystem::path> paths;
    paths.reserve(m_openEntries.size());
    for (const std::string& entry : m_openEntries)
        paths.push_back(nativePath(fileNameText(entry)));
    startRead(std::move(paths));
}

void Form1::startRead(std::vector<std::filesystem::path> paths, LogsReader read) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // A short read does not flicker: the progress shows once it has run a while.
    m_openProgress.start(m_seams.readProgressAfter);
    m_opener->setIndexTimes(MSChart1->timeAxis());
    m_opener->start(std::move(paths), std::move(read));
}

void Form1::showOpenProgress() {
    m_openProgress.setInterval(progressStep);
    if (m_recording) // atest says nothing of how far it is
        m_status->showTransient(
            QStringLiteral("decoding %1 with atest")
                .arg(QFileInfo(fileNameText(m_openEntries.front())).fileName()));
    else
        m_status->showTransient(readProgressText(m_openEntries.size(), m_opener->percent()));
}

void Form1::cancelOpen() {
    if (opening())
        m_opener->cancel();
}

void Form1::finishOpen() {
    LogOpener::Result result = m_opener->takeResult();
    m_openProgress.stop();
    QApplication::restoreOverrideCursor();
    // The open's hold on live beacons ends as this returns, after the store is replaced: the
    // beacons that came meanwhile go after the logs' beacons.
    const struct Release {
        LiveController& live;
        ~Release() { live.release(); }
    } release{*m_live};
    const std::vector<std::string> entries = std::move(m_openEntries);
    const std::optional<QStringList> answer = std::move(m_openAnswer);
    const std::shared_ptr<RecordingReport> recording = std::move(m_recording);
    if (result.cancelled) {
        // The store shown, and all that was said of it, stays as it was.
        m_status->showTransient(QStringLiteral("open cancelled"));
        return;
    }

    std::vector<UnreadLog> failures;
    std::vector<LogHealth> health;
    std::string lastRead, outOfMemory;
    int read = 0;
    std::uint64_t frames = 0;
    for (std::size_t index = 0; index < result.outcomes.size(); ++index) {
        const std::string& entry = entries[index];
        const LogOutcome& outcome = result.outcomes[index];
        if (outcome.error) {
            if (outcome.error->outOfMemory()) {
                outOfMemory = entry;
                break;
            }
            failures.push_back({entry, outcome.error->reason()});
            continue;
        }
        frames += outcome.stats->frames;
        health.push_back({entry, *outcome.stats, {}});
        ++read;
        lastRead = entry;
    }

    // The operator's choice stays; the designed channel 3 only until there is one.
    const int channel = m_channelChosen ? m_store->state().selectedChannel : 3;
    selectChannel(channel);
    Option1[channel]->setChecked(true);
    const QString logsRead = readLogsText(health);
    m_analysis->views->setLogs(std::move(health));
    MSChart1->takeSummary(std::move(result.summary), std::move(result.times));
    // The open's logs are kept from the exports, also one that failed part-way.
    m_store->replace(std::move(result.state), lastRead, logsToGuard(entries, result.outcomes));

    if (recording && !result.outcomes.empty())
        return showRecordingOutcome(*recording, result.outcomes.front(), entries.front());
    const std::size_t total = entries.size();
    if (!outOfMemory.empty())
        m_status->setLasting(QStringLiteral("out of memory while reading %1; %2 of %3 logs read")
                                 .arg(fileNameText(outOfMemory))
                                 .arg(read)
                                 .arg(total),
                             StatusKind::Error);
    else if (!failures.empty())
        m_status->setLasting(logsReadMessage(total, failures), StatusKind::Error);
    else if (m_store->beaconCount() == 0 && total > 0)
        m_status->setLasting(noBeaconsMessage(read, frames), StatusKind::Warning);
    else
        m_status->setLasting(
            readMessage(fileNameText(lastRead), read, m_store->beaconCount(), frames),
            StatusKind::Normal, logsRead);
    if (answer && !lastRead.empty())
        noteOpen(*answer);
}

} // namespace vesk
