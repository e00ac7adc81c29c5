#include "live_controller.h"

#include "beacon_file.h"
#include "file_names.h"
#include "store_model.h"

#include <QSettings>
#include <utility>

namespace vesk {

LiveController::LiveController(StoreModel& store, LiveSettings settings, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings),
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

LiveController::~LiveController() {
    m_session.setBeaconTap({}); // the feed goes first
    m_share.reset();            // before the session whose frames it takes
}

QString LiveController::connectTcp(const HostPort& server, bool share,
                                   const std::optional<QUrl>& influx) {
    m_followed.clear();
    rememberKissServer(server);
    m_share.reset();
    m_session.setFrameTap({});
    QString problem;
    if (share) {
        std::string error = "nothing can be shared here";
        if (m_shareMaker)
            m_share = m_shareMaker(error);
        if (m_share) {
            m_share->attach(m_session);
            connect(m_share.get(), &SidsLiveShare::changed, this,
                    [this] { emit statusChanged(statusText()); });
        } else {
            problem = QString::fromStdString(error);
        }
    }
    m_session.setBeaconTap({});
    m_feed.reset();
    if (influx) {
        // The store's station is the configured one or the host name, as the exports tag it.
        m_feed = std::make_unique<InfluxFeed>(
            influxSettings(*influx, m_settings, m_store.state().station));
        connect(m_feed.get(), &InfluxFeed::statusChanged, this,
                [this] { emit statusChanged(statusText()); });
        m_session.setBeaconTap(
            [feed = m_feed.get()](const StoredBeacon& beacon, const BeaconOrigin& origin) {
                feed->add(beacon, origin);
            });
    }
    m_session.connectTcp(server);
    return problem;
}

QString LiveController::statusText() const {
    QString text = m_session.statusText();
    if (m_share)
        text += QStringLiteral("; ") + m_share->stateText();
    if (m_feed)
        text += QStringLiteral("; ") + m_feed->statusText();
    return text;
}

bool LiveController::troubled() const {
    return m_session.troubled() || (m_share && !m_share->trouble().isEmpty()) ||
           (m_feed && m_feed->troubled());
}

void LiveController::follow(const QString& path) {
    // The Connect dialog's choices: frames waiting to be shared or points to be written stay
    // queued on disk.
    m_share.reset();
    m_session.setFrameTap({});
    m_session.setBeaconTap({});
    m_feed.reset();
    m_followed = path;
    m_session.follow(path);
}

void LiveController::stop() {
    m_session.stop();
    // Frames still waiting stay in the queue for the next share.
    m_session.setFrameTap({});
    if (m_share) {
        m_share.reset();
        emit statusChanged(statusText());
    }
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

ConnectChoice rememberedConnectChoice() {
    const QSettings s(QStringLiteral("vesk-decoder"), QStringLiteral("vesk-decoder"));
    ConnectChoice choice;
    choice.server = rememberedKissServer();
    choice.share = s.value(QStringLiteral("live/share"), false).toBool();
    choice.influx = s.value(QStringLiteral("live/influx"), false).toBool();
    choice.influxUrl = s.value(QStringLiteral("live/influxUrl"), choice.influxUrl).toString();
    return choice;
}

void rememberConnectChoice(const ConnectChoice& choice) {
    QSettings s(QStringLiteral("vesk-decoder"), QStringLiteral("vesk-decoder"));
    s.setValue(QStringLiteral("live/share"), choice.share);
    s.setValue(QStringLiteral("live/influx"), choice.influx);
    s.setValue(QStringLiteral("live/influxUrl"), choice.influxUrl);
}

std::optional<ConnectChoice> connectChoiceOf(const QString& server, bool share, bool influx,
                                             const QString& influxUrl, QString& problem) {
    const auto hostPort = parseHostPort(server.trimmed());
    if (!hostPort) {
        problem = QStringLiteral("Give the server as host:port, for example 127.0.0.1:8001.");
        return std::nullopt;
    }
    ConnectChoice choice{*hostPort, share, influx, influxUrl.trimmed()};
    QString reason;
    if (influx && !parseInfluxUrl(choice.influxUrl, reason)) {
        problem = QStringLiteral("The InfluxDB URL ") + reason + QLatin1Char('.');
        return std::nullopt;
    }
    return choice;
}

} // namespace vesk
