#include "recording_seams.h"

#include "recording_decoder.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace vesk {

namespace {

std::optional<RecordingChoice> askRecordingOptions(QWidget* parent, const QString& recording,
                                                   const QString& automatic,
                                                   const RecordingChoice& offered) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Open Recording"));
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Recording:"), new QLabel(recording, &dialog));
    auto* start = new QLineEdit(offered.start, &dialog);
    start->setObjectName(QStringLiteral("RecordingStart"));
    start->setPlaceholderText(QStringLiteral("e.g. 2021-03-01T04:30:20Z"));
    form->addRow(QStringLiteral("&Start (UTC):"), start);
    auto* empty = new QLabel(QStringLiteral("Left empty: ") + automatic + '.', &dialog);
    empty->setWordWrap(true);
    form->addRow(QString(), empty);
    auto* baud = new QComboBox(&dialog);
    baud->setObjectName(QStringLiteral("RecordingBaud"));
    for (const int b : recordingBauds)
        baud->addItem(
            b == 1200 ? QStringLiteral("1200 bit/s AFSK") : QStringLiteral("9600 bit/s G3RUH"), b);
    baud->setCurrentIndex(std::max(0, baud->findData(offered.baud)));
    form->addRow(QStringLiteral("&Bit rate:"), baud);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return RecordingChoice{start->text().trimmed(), baud->currentData().toInt()};
}

} // namespace

QString recordingFileFilter() {
    return QStringLiteral("Recordings (*.wav *.ogg *.oga *.flac *.mp3 *.WAV *.OGG *.OGA *.FLAC "
                          "*.MP3);;All files (*)");
}

RecordingSeams desktopRecordingSeams(std::shared_ptr<QString> folder) {
    RecordingSeams seams;
    seams.chooseRecording = [folder](QWidget* parent,
                                     const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Open Recording"),
                                                          folder ? *folder : QString(), filter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    seams.askOptions = askRecordingOptions;
    seams.programs = systemPrograms();
    return seams;
}

RecordingSeams completedRecordingSeams(RecordingSeams seams, const RecordingSeams& fallback) {
    if (!seams.chooseRecording)
        seams.chooseRecording = fallback.chooseRecording;
    if (!seams.askOptions)
        seams.askOptions = fallback.askOptions;
    if (!seams.programs.locate || !seams.programs.run)
        seams.programs = fallback.programs;
    return seams;
}

} // namespace vesk
