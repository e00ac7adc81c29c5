#pragma once

// The command-line tool's side of recordings: --audio FILE [--start UTC] [--baud 1200|9600]
// [--record LOG]. The recording becomes the store's one log, so every output of the tool works
// on it; what was found goes to standard error, and --record writes the frames as a KISS log.

#include "log_reader.h"
#include "outside_programs.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct RecordingToolOptions {
    std::string file;                        ///< --audio FILE, as given
    std::optional<std::int64_t> startMillis; ///< --start
    int baud = 1200;                         ///< --baud
    std::string record;                      ///< --record LOG, as given; empty for none

    bool given() const { return !file.empty(); }
};

/// Applies --audio, --start or --baud with `value`; false with `error` set when the value is
/// refused. Other names are not this one's.
bool applyRecordingOption(RecordingToolOptions& options, std::string_view name,
                          const std::string& value, std::string& error);

/// Decodes the recording at `path` (options.file made absolute) into `state` as its one log.
/// Each note goes to `err` as "vesk-decoder-cli: FILE: note"; --record is written whole or
/// not at all. Returns the read's outcome, as readLogFiles gives it; `status` becomes 1 when
/// the recording could not be decoded or LOG not written.
std::vector<LogOutcome> decodeRecordingForTool(const RecordingToolOptions& options,
                                               const std::filesystem::path& path,
                                               DecodeState& state, const ReadOptions& read,
                                               std::ostream& err, int& status,
                                               const OutsidePrograms& programs = systemPrograms());

} // namespace vesk
