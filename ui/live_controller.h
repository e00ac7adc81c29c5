#pragma once

#include "influx_feed.h"
#include "live_session.h"
#include "sids_live.h"
#include "window_seams.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace vesk {

class StoreModel;

/// The window's live input: one source at a time, its beacons appended to the window's store
/// model, which announces them. While the open command reads logs the beacons wait, and go in
/// after the logs' beacons; the recording has every frame as it came all the same.
class LiveController : public QObject {
    Q_OBJECT
public:
    /// Makes what shares a session's frames with a SiDS server; nullptr with the reason.
    using ShareMaker = std::function<std::unique_ptr<SidsLiveShare>(std::string& error)>;

    /// `store` is the window's, which owns it and outlives this.
    LiveController(StoreModel& store, LiveSettings settings, QObject* parent = nullptr);
    ~LiveController() override;

    void setShareMaker(ShareMaker maker) { m_shareMaker = std::move(maker); }
    /// Connects. With `share`, the frames received are shared too; returns why they are not
    /// when that was asked for and cannot be (the connection is made all the same). With
    /// `influx`, each beacon also goes to InfluxDB there (database vesk); without, a feed of
    /// the connection before ends (its waiting points stay queued on disk).
    QString connectTcp(const HostPort& server, bool share = false,
                       const std::optional<QUrl>& influx = std::nullopt);
    void follow(const QString& path);
    /// Ends the source; what was received stays in the store.
    void stop();
    bool active() const { return m_session.active(); }

    /// Beacons wait outside the store until release().
    void hold();
    void release();

    /// The session's state, then the share's and the InfluxDB feed's, each after a "; ":
    /// "connected to ..., 12 beacons; sharing with db.satnogs.org: 12 sent, 0 waiting".
    QString statusText() const;
    /// The session, its share or its feed is in trouble.
    bool troubled() const;
    const LiveSession& session() const { return m_session; }
    const InfluxFeed* influxFeed() const { return m_feed.get(); }
    /// The share of the session, while it shares.
    const SidsLiveShare* share() const { return m_share.get(); }

    /// Beacons go into the store at most this often, so a burst never freezes the view; the
    /// first beacon after a quiet spell at once.
    static constexpr std::chrono::milliseconds refreshInterval{50};

signals:
    void statusChanged(const QString& text);

private:
    void appendSoon();
    void appendWaiting();

    StoreModel& m_store;
    QTimer m_refresh;
    QElapsedTimer m_sinceAppended;
    std::vector<StoredBeacon> m_waiting;
    LiveSettings m_settings;
    LiveSession m_session;
    std::unique_ptr<InfluxFeed> m_feed;
    ShareMaker m_shareMaker;
    std::unique_ptr<SidsLiveShare> m_share;
    int m_held = 0;
    QString m_followed; // the log followed; empty: a server's frames, recorded
};

/// The KISS server last connected to, remembered between runs (127.0.0.1:8001 at first).
HostPort rememberedKissServer();
void rememberKissServer(const HostPort& server);
/// The Connect dialog's last answer: the server, whether to share, and the InfluxDB feed's
/// choice and URL.
ConnectChoice rememberedConnectChoice();
void rememberConnectChoice(const ConnectChoice& choice);
/// The Connect dialog's fields read: nullopt with the reason in `problem` when one is wrong.
std::optional<ConnectChoice> connectChoiceOf(const QString& server, bool share, bool influx,
                                             const QString& influxUrl, QString& problem);

/// Keeps live beacons out of the store while it lives.
class LiveHold {
public:
    explicit LiveHold(LiveController& live) : m_live(live) { m_live.hold(); }
    ~LiveHold() { m_live.release(); }
    LiveHold(const LiveHold&) = delete;
    LiveHold& operator=(const LiveHold&) = delete;

private:
    LiveController& m_live;
};

} // namespace vesk
