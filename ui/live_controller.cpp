#include "live_controller.h"

#include <QSettings>

namespace vesk {

LiveController::LiveController(DecodeState& state, LiveSettings settings, QObject* parent)
    : QObject(parent), m_state(state),
      m_session(std::move(settings),
                [this](const StoredBeacon& beacon) { m_waiting.push_back(beacon); }) {
    connect(&m_session, &LiveSession::beaconsArrived, this, [this] {
        if (m_held == 0)
            appendWaiting();
        emit statusChanged(statusText());
    });
    connect(&m_session, &LiveSession::stateChanged, this,
            [this] { emit statusChanged(statusText()); });
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &LiveController::announce);
}

LiveController::~LiveController() = default;

void LiveController::connectTcp(const HostPort& server) {
    rememberKissServer(server);
    m_session.connectTcp(server);
}

void LiveController::follow(const QString& path) {
    m_session.follow(path);
}

void LiveController::stop() {
    m_session.stop();
}

void LiveController::hold() {
    // What waits to be shown is shown by the command that holds (an open refreshes the view).
    m_refresh.stop();
    m_unannounced = 0;
    ++m_held;
}

void LiveController::release() {
    if (m_held > 0 && --m_held == 0)
        appendWaiting();
}

void LiveController::appendWaiting() {
    if (m_waiting.empty())
        return;
    const int first = m_state.beacons.beaconCount() + 1;
    const std::size_t added = m_state.beacons.append(m_waiting);
    m_waiting.clear();
    if (added == 0)
        return;
    if (m_unannounced == 0)
        m_unannounced = first;
    if (m_refresh.isActive())
        return;
    const auto since = std::chrono::milliseconds(
        m_sinceAnnounced.isValid() ? m_sinceAnnounced.elapsed() : refreshInterval.count());
    if (since >= refreshInterval)
        announce();
    else
        m_refresh.start(refreshInterval - since);
}

void LiveController::announce() {
    const int first = m_unannounced;
    const int last = m_state.beacons.beaconCount();
    m_unannounced = 0;
    m_sinceAnnounced.start();
    // The store may have been emptied since (an open): then there is nothing to announce.
    if (first >= 1 && first <= last)
        emit beaconsAppended(first, last);
}

HostPort rememberedKissServer() {
    const QSettings s(QStringLiteral("vesk-decoder"), QStringLiteral("vesk-decoder"));
    HostPort server{
        s.value(QStringLiteral("live/host"), QStringLiteral("127.0.0.1")).toString(),
        static_cast<quint16>(s.value(QStringLiteral("live/port"), defaultKissPort).toUInt())};
    if (server.host.isEmpty() || server.port == 0)
        server = {QStringLiteral("127.0.0.1"), defaultKissPort};
    return server;
}

void rememberKissServer(const HostPort& server) {
    QSettings s(QStringLiteral("vesk-decoder"), QStringLiteral("vesk-decoder"));
    s.setValue(QStringLiteral("live/host"), server.host);
    s.setValue(QStringLiteral("live/port"), server.port);
}

} // namespace vesk
