#pragma once

// What File > Open Recording... asks of the world outside the window: the recording, its
// start and bit rate, and the programs that decode it.

#include "outside_programs.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

/// What the operator chose for a recording.
struct RecordingChoice {
    QString start; ///< UTC as typed; empty: the time in its name, else its modification time
    int baud = 1200;
};

struct RecordingSeams {
    /// The open dialog for one recording; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& filter)> chooseRecording;
    /// Asks for the start and the bit rate of `recording` (its file name), offering `offered`;
    /// `automatic` says what an empty start gives. nullopt when cancelled.
    std::function<std::optional<RecordingChoice>(QWidget* parent, const QString& recording,
                                                 const QString& automatic,
                                                 const RecordingChoice& offered)>
        askOptions;
    /// atest, sox and direwolf.
    OutsidePrograms programs;
};

/// The open dialog's file types for recordings.
QString recordingFileFilter();

/// The real dialogs, starting in the open dialog's `folder`, and the system's programs.
RecordingSeams desktopRecordingSeams(std::shared_ptr<QString> folder);
/// Fills what `seams` leaves empty from `fallback`.
RecordingSeams completedRecordingSeams(RecordingSeams seams, const RecordingSeams& fallback);

} // namespace vesk
