#include "store_model.h"

#include <algorithm>

namespace vesk {

StoreModel::StoreModel(QObject* parent) : QObject(parent) {}

void StoreModel::replace(DecodeState&& read, std::string currentFile,
                         std::vector<std::string> logsRead) {
    static_cast<DecodeState&>(m_state) = std::move(read);
    m_state.currentFile = std::move(currentFile);
    m_state.logsRead = std::move(logsRead);
    ++m_generation;
    emit reset();
}

void StoreModel::noteLiveInput(const std::string& log) {
    if (log.empty())
        return;
    if (m_state.currentFile.empty())
        m_state.currentFile = log;
    if (std::find(m_state.logsRead.begin(), m_state.logsRead.end(), log) == m_state.logsRead.end())
        m_state.logsRead.push_back(log);
}

std::size_t StoreModel::append(std::span<const StoredBeacon> beacons) {
    const int first = m_state.beacons.beaconCount() + 1;
    const std::size_t added = m_state.beacons.append(beacons);
    if (added > 0)
        emit appended(first, m_state.beacons.beaconCount());
    return added;
}

} // namespace vesk
