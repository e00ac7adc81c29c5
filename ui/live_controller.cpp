#include "live_controller.h"

#include "file_names.h"
#include "store_model.h"

#include <QSettings>
#include <utility>

namespace vesk {

LiveController::LiveController(StoreModel& store, LiveSettings settings, QObject* parent)
    : QObject(parent), m_store(store),
      m_session(std::move(settings),
                [this](const StoredBeacon& beacon) { m_waiting.push_back(beacon); }) {
    connect(&m_session, &LiveSession::beaconsArrived, this, [this] {
        if (m_held == 0)
            appendSoon();
        emit statusChanged(statusText());
    });
    connect(&m_session, &LiveSession::stateChanged, this,
            [this] { emit statusChanged(statusText()); });
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &LiveController::appendWaiting);
}

LiveController::~LiveController() = default;

void LiveController::connectTcp(const HostPort& server) {
    m_followed.clear();
    rememberKissServer(server);
    m_session.connectTcp(server);
}

void LiveController::follow(const QString& path) {
    m_followed = path;
    m_session.follow(path);
}

void LiveController::stop() {
    m_session.stop();
}

void LiveController::hold() {
    m_refresh.stop();
    ++m_held;
}

void LiveController::release() {
    if (m_held > 0 && --m_held == 0)
        appendSoon();
}

void LiveController::appendSoon() {
    if (m_waiting.empty() || m_refresh.isActive())
        return;
    const auto since = std::chrono::milliseconds(
        m_sinceAppended.isValid() ? m_sinceAppended.elapsed() : refreshInterval.count());
    if (since >= refreshInterval)
        appendWaiting();
    else
        m_refresh.start(refreshInterval - since);
}

void LiveController::appendWaiting() {
    if (m_held > 0 || m_waiting.empty())
        return;
    m_sinceAppended.start();
    // Taken out first: the list is empty again while the views follow the announcement.
    const std::vector<StoredBeacon> beacons = std::exchange(m_waiting, {});
    m_store.noteLiveInput(m_followed.isEmpty() ? m_session.recorder().path().string()
                                               : nativeFileName(m_followed));
    m_store.append(beacons);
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
