// File > Open Recording...: a pass's audio chosen, its start and bit rate asked for, decoded by
// atest off the window's thread through the open command's reader, so the window answers,
// Esc cancels, and the beacons replace the store shown as an open's do.

#include "channel_chart.h"
#include "file_names.h"
#include "live_controller.h"
#include "log_opener.h"
#include "main_window.h"
#include "recording_decoder.h"
#include "status_line.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace vesk {

void Form1::setUpRecording() {
    MenuFileOpenRecording = new QAction(QStringLiteral("O&pen Recording..."), this);
    MenuFileOpenRecording->setObjectName(QStringLiteral("MenuFileOpenRecording"));
    MenuFileOpenRecording->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // After Open Kissfile, before Recent.
    MnuFile->insertAction(MnuFileRecent->menuAction(), MenuFileOpenRecording);
    connect(MenuFileOpenRecording, &QAction::triggered, this, &Form1::MenuFileOpenRecording_Click);
}

void Form1::MenuFileOpenRecording_Click() {
    if (busy())
        return;
    const std::optional<QString> path =
        m_seams.recording.chooseRecording(this, recordingFileFilter());
    if (!path)
        return;
    const std::filesystem::path file = nativePath(*path);
    const std::optional<RecordingChoice> choice = m_seams.recording.askOptions(
        this, QFileInfo(*path).fileName(), automaticStart(file), {QString(), m_recordingBaud});
    if (!choice)
        return;
    std::optional<std::int64_t> start;
    if (!choice->start.isEmpty()) {
        start = parseUtcMillis(choice->start.toStdString());
        if (!start) {
            m_seams.showWarning(this, applicationTitle(),
                                QStringLiteral("'%1' is no UTC time: give the start as "
                                               "2021-03-01T04:30:20Z or 2021-03-01 04:30:20.")
                                    .arg(choice->start));
            return;
        }
    }
    m_recordingBaud = choice->baud;
    m_live->hold(); // live beacons go after the recording's, as after an open
    m_openEntries = {nativeFileName(*path)};
    m_openAnswer.reset(); // not for File > Recent, which reads logs
    auto report = std::make_shared<RecordingReport>();
    m_recording = report;
    LogsReader decode = [request = RecordingRequest{file, start, choice->baud}, report,
                         programs = m_seams.recording.programs](
                            std::span<const std::filesystem::path>, DecodeState& state,
                            const ReadOptions& options) {
        std::vector<LogOutcome> outcomes(1);
        try {
            outcomes.front().stats = decodeRecording(request, state, options, programs, *report);
        } catch (const LogReadError& e) {
            outcomes.front().error = e;
        }
        return outcomes;
    };
    startRead({file}, std::move(decode));
}

void Form1::showRecordingOutcome(const RecordingReport& report, const LogOutcome& outcome,
                                 const std::string& entry) {
    const QString name = fileNameText(entry);
    if (outcome.error) {
        m_status->setLasting(name + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(outcome.error->reason()),
                             StatusKind::Error);
        return;
    }
    // What was found and how it was dated, then each warning and remark.
    m_status->setLasting(name + QStringLiteral(": ") + report.notes().join(QStringLiteral("; ")),
                         report.troubled() || report.frames() == 0 ? StatusKind::Warning
                                                                   : StatusKind::Normal);
}

} // namespace vesk
