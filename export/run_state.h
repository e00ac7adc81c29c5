#pragma once

#include "beacon_store.h"

#include <string>
#include <vector>

namespace vesk {

/// The values that live for a whole run, shared by the window and the tool: what the reader
/// carries (the store and lastStamp) and the run values around it.
struct RunState : DecodeState {
    std::string currentFile; ///< UTF-8 path of the log being read or read last
    std::string imageFolder; ///< prefix of a snapshot's file name
    /// The line protocol's station tag: conf.ini's STATION, else the host name.
    std::string station;
    int selectedChannel = 0;
    /// Every log the current run has opened for reading, in reading order (also one that
    /// failed part-way): no export may replace any of them.
    std::vector<std::string> logsRead;
};

} // namespace vesk
