#pragma once

#include "live_session.h"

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
    /// `store` is the window's, which owns it and outlives this.
    LiveController(StoreModel& store, LiveSettings settings, QObject* parent = nullptr);
    ~LiveController() override;

    void connectTcp(const HostPort& server);
    void follow(const QString& path);
    /// Ends the source; what was received stays in the store.
    void stop();
    bool active() const { return m_session.active(); }

    /// Beacons wait outside the store until release().
    void hold();
    void release();

    QString statusText() const { return m_session.statusText(); }
    const LiveSession& session() const { return m_session; }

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
    LiveSession m_session;
    int m_held = 0;
    QString m_followed; // the log followed; empty: a server's frames, recorded
};

/// The KISS server last connected to, remembered between runs (127.0.0.1:8001 at first).
HostPort rememberedKissServer();
void rememberKissServer(const HostPort& server);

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
