#pragma once

// The tool's text outputs: the beacon dump, the frame listing and the health block of a log.

#include "beacon_store.h"
#include "duplicates.h"
#include "escaped_text.h"
#include "kiss.h"
#include "log_reader.h"
#include "output_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

void appendNumber(std::string& out, std::uint64_t n);

/// The dump's header line; merged, with the columns receptions and logs.
void appendDumpHeader(std::string& out, bool merged);
/// The dump lines of positions `from` to `to`.
void dumpBeacons(const BeaconList& beacons, int from, int to, OutputSink& output);
/// The dump with each beacon received more than once shown once, with its receptions and
/// the logs it came from.
void dumpMerged(const BeaconList& beacons, const Duplicates& duplicates, OutputSink& output);

/// A frame's line: its length, a tab, its bytes in hexadecimal.
void appendFrameLine(std::string& out, const KissFrame& frame);

/// The names of the first and last stamp lines of a health block, and their values.
struct StampLines {
    std::string_view firstName = "first stamp", lastName = "last stamp";
    std::string_view first, last;
};
/// The health block of one log, or of all logs with the earliest and latest stamp.
void appendSummary(std::string& out, std::string_view title, const LogStats& s, StampLines stamps);
void appendSummary(std::string& out, std::string_view title, const LogStats& s);

} // namespace vesk
