#include "store_model.h"

namespace vesk {

StoreModel::StoreModel(QObject* parent) : QObject(parent) {}

void StoreModel::replace(DecodeState&& read, std::string currentFile,
                         std::vector<std::string> logsRead) {
    static_cast<DecodeState&>(m_state) = std::move(read);
    m_state.currentFile = std::move(currentFile);
    m_state.logsRead = std::move(logsRead);
    emit reset();
}

std::size_t StoreModel::append(std::span<const StoredBeacon> beacons) {
    const int first = m_state.beacons.beaconCount() + 1;
    const std::size_t added = m_state.beacons.append(beacons);
    if (added > 0)
        emit appended(first, m_state.beacons.beaconCount());
    return added;
}

} // namespace vesk
