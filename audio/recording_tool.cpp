#include "recording_tool.h"

#include "atomic_file.h"
#include "file_names.h"
#include "log_guard.h"
#include "recording_decoder.h"

#include <algorithm>
#include <ostream>

namespace vesk {

bool applyRecordingOption(RecordingToolOptions& options, std::string_view name,
                          const std::string& value, std::string& error) {
    if (name == "--audio") {
        if (value.empty() || value == "-") {
            error = "--audio needs a file: standard input is not read as audio";
            return false;
        }
        options.file = value;
    } else if (name == "--start") {
        options.startMillis = parseUtcMillis(value);
        if (!options.startMillis) {
            error = "--start needs a UTC time such as 2021-03-01T04:30:20Z or "
                    "2021-03-01T04:30:20.250Z, not '" +
                    value + "'";
            return false;
        }
    } else if (name == "--baud") {
        const auto baud = std::find_if(std::begin(recordingBauds), std::end(recordingBauds),
                                       [&](int b) { return std::to_string(b) == value; });
        if (baud == std::end(recordingBauds)) {
            error = "--baud needs 1200 or 9600, not '" + value + "'";
            return false;
        }
        options.baud = *baud;
    }
    return true;
}

std::vector<LogOutcome> decodeRecordingForTool(const RecordingToolOptions& options,
                                               const std::filesystem::path& path,
                                               DecodeState& state, const ReadOptions& read,
                                               std::ostream& err, int& status,
                                               const OutsidePrograms& programs) {
    const std::string prefix = "vesk-decoder-cli: ";
    std::vector<LogOutcome> outcomes(1);
    // LOG is checked, and its temporary file made, before the decode: a LOG that cannot be
    // written is said at once, not after the audio.
    std::optional<AtomicFile> record;
    if (!options.record.empty()) {
        const QString target = fileNameText(options.record);
        std::optional<QString> reason =
            logAtTarget(target, std::vector<std::string>{path.string()});
        if (!reason)
            reason = record.emplace(target).open();
        if (reason) {
            err << prefix << options.record << " not written: " << nativeFileName(*reason) << '\n';
            outcomes.front().error = LogReadError(path.string(), "not decoded");
            status = 1;
            return outcomes;
        }
    }
    RecordingReport report;
    try {
        outcomes.front().stats = decodeRecording({path, options.startMillis, options.baud}, state,
                                                 read, programs, report);
    } catch (const LogReadError& e) {
        err << prefix << options.file << ": " << e.reason() << '\n';
        outcomes.front().error = e;
        status = 1;
        return outcomes;
    }
    for (const QString& note : report.notes())
        err << prefix << options.file << ": " << note.toStdString() << '\n';
    if (record) {
        record->write(reinterpret_cast<const char*>(report.log.data()), report.log.size());
        if (const auto reason = record->commit()) {
            err << prefix << options.record << " could not be written: " << nativeFileName(*reason)
                << '\n';
            status = 1;
        } else {
            err << prefix << options.record << " has been written (" << report.frames() << " frame"
                << (report.frames() == 1 ? "" : "s") << ")\n";
        }
    }
    return outcomes;
}

} // namespace vesk
