#pragma once

#include "run_state.h"

#include <QObject>
#include <span>
#include <string>
#include <vector>

namespace vesk {

/// The window's store and the run values around it. The store changes in two ways only,
/// each announced: an open's read replaces it (reset) and live beacons go after the last
/// (appended). The views follow the announcements; nothing else tells them.
class StoreModel : public QObject {
    Q_OBJECT
public:
    explicit StoreModel(QObject* parent = nullptr);

    const RunState& state() const { return m_state; }
    const BeaconList& beacons() const { return m_state.beacons; }
    int beaconCount() const { return m_state.beacons.beaconCount(); }
    /// How many times the store was replaced: with the count, what was worked out of it.
    unsigned generation() const { return m_generation; }

    /// Replaces the store by what an open read, with the log read last and every log it
    /// opened (no export may replace any of them); announces reset().
    void replace(DecodeState&& read, std::string currentFile, std::vector<std::string> logsRead);
    /// Appends live beacons after the last, as many as fit; announces appended() for them.
    std::size_t append(std::span<const StoredBeacon> beacons);

    /// Live beacons came from `log` (a followed log, or the recording of a server's frames):
    /// with no log read it is the one the exports are named after, and none may replace it.
    void noteLiveInput(const std::string& log);

    void setImageFolder(std::string folder) { m_state.imageFolder = std::move(folder); }
    void setStation(std::string station) { m_state.station = std::move(station); }
    void setSelectedChannel(int channel) { m_state.selectedChannel = channel; }

signals:
    /// The store was replaced: whatever was read from it before is gone.
    void reset();
    /// Beacons at positions first to last were appended.
    void appended(int first, int last);

private:
    RunState m_state;
    unsigned m_generation = 0;
};

} // namespace vesk
