#pragma once

// The live feed into InfluxDB 1.x: each live beacon becomes the point the .lp export writes for
// it, queued on disk beside the recording and sent over HTTP in batches.

#include "beacon_store.h"
#include "line_protocol.h"
#include "live_session.h"
#include "live_sources.h"
#include "point_spool.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

class QNetworkReply;

namespace vesk {

/// The database the feed writes to unless told otherwise.
inline constexpr char defaultInfluxDatabase[] = "vesk";

/// An InfluxDB address: http or https with a host, no password (that goes in the environment,
/// not on a command line everyone can read); nullopt with the reason in `error`.
std::optional<QUrl> parseInfluxUrl(const QString& text, QString& error);

/// Where the feed keeps its points: beside the recording, QUEUE = FILE.influx-queue for a
/// recording into FILE, else influx-queue.lp in the folder of the daily recordings.
std::filesystem::path influxQueuePath(const LiveSettings& live);

struct InfluxSettings {
    QUrl url;
    QString database = QString::fromLatin1(defaultInfluxDatabase);
    std::filesystem::path queue;
    std::string station; ///< the points' station tag
    /// HTTP basic authentication (INFLUX_USERNAME, INFLUX_PASSWORD); empty: none.
    QString username, password;
    Backoff backoff;                           ///< 1 s doubling to 30 s
    std::chrono::milliseconds batchWait{1000}; ///< a point waits at most this long
    std::size_t batchPoints = 5000;            ///< or is sent with this many
    std::chrono::milliseconds timeout{10000};  ///< for each request
};

/// The settings of a feed to `url` beside the recording of `live`, the points tagged with
/// `station`, logged in as INFLUX_USERNAME and INFLUX_PASSWORD say.
InfluxSettings influxSettings(QUrl url, const LiveSettings& live, std::string station);

/// Sends the points of live beacons to InfluxDB, in the order they came, each once: a batch is
/// sent when its first point has waited batchWait or it holds batchPoints, one request at a
/// time. A failed request (no answer, a timeout, an error status) is tried again after a
/// backoff while new points wait on disk; a batch the server refuses as malformed (400) is
/// reported and skipped. The database is made (CREATE DATABASE) before the first write; a
/// server that refuses to make it (a user who may write but not administer) is written to all
/// the same, and the write says whether the database is there.
class InfluxFeed : public QObject {
    Q_OBJECT
public:
    explicit InfluxFeed(InfluxSettings settings, QObject* parent = nullptr);
    ~InfluxFeed() override;

    /// Queues the point of `beacon`, which the live session took from `origin`.
    void add(const StoredBeacon& beacon, const BeaconOrigin& origin);
    /// Sends what waits for at most `limit` (a run's end); true when nothing is left waiting.
    bool drain(std::chrono::milliseconds limit);

    std::uint64_t pointsSent() const { return m_sentPoints; }
    std::uint64_t pointsWaiting() const { return m_spool.waiting(); }
    /// Points that will never be sent: no queue to keep them, refused by the server, or a
    /// time InfluxDB cannot hold.
    std::uint64_t pointsLost() const { return m_lostPoints; }
    const QString& lastError() const { return m_lastError; }
    /// Failing now: no queue, or the server does not take the points.
    bool troubled() const;
    /// "InfluxDB http://127.0.0.1:8086 vesk: 120 points sent, 0 waiting", with
    /// "; last error: REASON" after a failure.
    QString statusText() const;
    const InfluxSettings& settings() const { return m_settings; }

signals:
    void statusChanged();

private:
    struct LogPoints {
        LineRanks ranks;
        std::string tags;
    };
    LogPoints& logPoints(const BeaconOrigin& origin);
    void sendSoon();
    void sendNext();
    void createDatabase();
    void finished(QNetworkReply* reply, bool write, std::size_t bytes, std::uint64_t points);
    void fail(const QString& reason);
    QNetworkRequest request(const QString& endpoint,
                            const QList<std::pair<QString, QString>>& query,
                            const QByteArray& type) const;

    InfluxSettings m_settings;
    PointSpool m_spool;
    LinePointWriter m_writer;
    StampClock m_clock;
    std::map<std::filesystem::path, LogPoints> m_logs;
    QNetworkAccessManager m_network;
    QTimer m_batch;
    QTimer m_retry;
    QNetworkReply* m_inFlight = nullptr;
    bool m_databaseMade = false;
    int m_attempt = 0;
    std::uint64_t m_sentPoints = 0;
    std::uint64_t m_lostPoints = 0;
    QString m_lastError;
    std::string m_line;
};

} // namespace vesk
