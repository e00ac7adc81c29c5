#include "influx_feed.h"

#include "log_reader.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace vesk {

std::optional<QUrl> parseInfluxUrl(const QString& text, QString& error) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        error = QStringLiteral("needs http://HOST:PORT or https://HOST:PORT, not '%1'").arg(text);
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        error = QStringLiteral("takes no password (anyone can read a command line): give it in "
                               "INFLUX_PASSWORD, and the user in INFLUX_USERNAME");
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("takes no query or fragment; the database is --influx-db");
        return std::nullopt;
    }
    return url;
}

std::filesystem::path influxQueuePath(const LiveSettings& live) {
    if (!live.recordingFile.empty())
        return live.recordingFile.string() + ".influx-queue";
    std::filesystem::path folder = live.recordingFolder;
    if (folder.empty())
        folder = QFile::encodeName(defaultRecordingFolder()).toStdString();
    return folder / "influx-queue.lp";
}

InfluxSettings influxSettings(QUrl url, const LiveSettings& live, std::string station) {
    InfluxSettings settings;
    settings.url = std::move(url);
    settings.queue = influxQueuePath(live);
    settings.station = std::move(station);
    settings.username = qEnvironmentVariable("INFLUX_USERNAME");
    settings.password = qEnvironmentVariable("INFLUX_PASSWORD");
    return settings;
}

InfluxFeed::InfluxFeed(InfluxSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_spool(m_settings.queue) {
    m_batch.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_batch, &QTimer::timeout, this, &InfluxFeed::sendNext);
    connect(&m_retry, &QTimer::timeout, this, &InfluxFeed::sendNext);
    std::error_code ec;
    std::filesystem::create_directories(m_settings.queue.parent_path(), ec);
    if (const auto reason = m_spool.open())
        m_lastError = QStringLiteral("cannot queue points in %1: %2")
                          .arg(QString::fromStdString(m_settings.queue.string()),
                               QString::fromStdString(*reason));
    else if (m_spool.waiting() > 0)
        QTimer::singleShot(0, this, &InfluxFeed::sendNext); // what an earlier run left
}

InfluxFeed::~InfluxFeed() {
    if (m_inFlight) {
        m_inFlight->disconnect(this);
        m_inFlight->abort();
    }
}

InfluxFeed::LogPoints& InfluxFeed::logPoints(const BeaconOrigin& origin) {
    const auto [at, added] = m_logs.try_emplace(origin.log);
    LogPoints& log = at->second;
    if (!added)
        return log;
    log.tags = LinePointWriter::tags(m_settings.station, logFileName(origin.log.string()));
    return log;
}

void InfluxFeed::add(const StoredBeacon& beacon, const BeaconOrigin& origin) {
    const bool known = m_logs.count(origin.log) > 0;
    LogPoints& log = logPoints(origin);
    if (!known && origin.recorded) {
        // A recording appended to: its beacons from before this run rank first, as they do
        // when the recording is exported. The beacon itself is in it already, last.
        DecodeState before;
        std::error_code ec;
        try {
            if (std::filesystem::exists(origin.log, ec))
                readLogFile(origin.log, before);
        } catch (const LogReadError&) {
            before.beacons.clear(); // unreadable: its beacons are not counted
        }
        const BeaconList& list = before.beacons;
        int count = list.beaconCount();
        if (count > 0) {
            const StoredBeacon& last = list.beacon(count).stored();
            if (last.stamp == beacon.stamp && last.channelBytes == beacon.channelBytes &&
                last.callsigns == beacon.callsigns && last.frameCheck == beacon.frameCheck)
                --count;
        }
        StampClock clock;
        for (int k = 1; k <= count; ++k) {
            const StoredBeacon& b = list.beacon(k).stored();
            pointTime(lineTime(clock.secondsOrNone(b.stamp), b.stamp.millisecond(), b.timeSource),
                      log.ranks);
        }
    }
    const auto time = lineTime(m_clock.secondsOrNone(beacon.stamp), beacon.stamp.millisecond(),
                               beacon.timeSource);
    const PointTime point = pointTime(time, log.ranks);
    if (point.outcome == PointTime::Outcome::NoTime)
        return; // a followed log's first beacons may have none: no point, as in the export
    if (point.outcome != PointTime::Outcome::Written) {
        ++m_lostPoints;
        m_lastError = QString::fromStdString(
            pointTimeProblem(static_cast<int>(m_sentPoints + m_spool.waiting() + m_lostPoints),
                             point.outcome, time));
        emit statusChanged();
        return;
    }
    m_line.clear();
    m_writer.append(m_line, beacon, log.tags, {}, point.nanos);
    std::optional<std::string> reason;
    if (!m_spool.isOpen())
        reason = m_spool.open();
    if (!reason)
        reason = m_spool.append(m_line, 1);
    if (reason) {
        ++m_lostPoints;
        m_lastError = QStringLiteral("cannot queue points in %1: %2")
                          .arg(QString::fromStdString(m_spool.path().string()),
                               QString::fromStdString(*reason));
    }
    sendSoon();
    emit statusChanged();
}

void InfluxFeed::sendSoon() {
    if (m_inFlight || m_retry.isActive())
        return;
    if (m_spool.waiting() >= m_settings.batchPoints)
        sendNext();
    else if (m_spool.waiting() > 0 && !m_batch.isActive())
        m_batch.start(m_settings.batchWait);
}

QNetworkRequest InfluxFeed::request(const QString& endpoint,
                                    const QList<std::pair<QString, QString>>& query,
                                    const QByteArray& type) const {
    QUrl url = m_settings.url;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/') + endpoint);
    QUrlQuery items;
    for (const auto& [key, value] : query)
        items.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, type);
    // Every request ends: an influxd that takes the connection and stalls is a failure too.
    r.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    if (!m_settings.username.isEmpty())
        r.setRawHeader(
            "Authorization",
            "Basic " +
                (m_settings.username + QLatin1Char(':') + m_settings.password).toUtf8().toBase64());
    return r;
}

void InfluxFeed::createDatabase() {
    QString name = m_settings.database;
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    const QByteArray body =
        "q=" + QUrl::toPercentEncoding(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    m_inFlight = m_network.post(
        request(QStringLiteral("query"), {}, "application/x-www-form-urlencoded"), body);
    QNetworkReply* reply = m_inFlight;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply, false, 0, 0); });
}

void InfluxFeed::sendNext() {
    m_batch.stop();
    if (m_inFlight || m_spool.waiting() == 0 || !m_spool.isOpen())
        return;
    if (!m_databaseMade) {
        createDatabase();
        return;
    }
    std::string lines;
    std::uint64_t points = 0;
    if (const auto reason = m_spool.peek(m_settings.batchPoints, lines, points)) {
        fail(QStringLiteral("cannot read the queue: ") + QString::fromStdString(*reason));
        return;
    }
    if (points == 0)
        return;
    m_inFlight = m_network.post(request(QStringLiteral("write"),
                                        {{QStringLiteral("db"), m_settings.database},
                                         {QStringLiteral("precision"), QStringLiteral("ns")}},
                                        "text/plain; charset=utf-8"),
                                QByteArray::fromStdString(lines));
    QNetworkReply* reply = m_inFlight;
    const std::size_t bytes = lines.size();
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, bytes, points] { finished(reply, true, bytes, points); });
}

void InfluxFeed::finished(QNetworkReply* reply, bool write, std::size_t bytes,
                          std::uint64_t points) {
    reply->deleteLater();
    m_inFlight = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString body = QString::fromUtf8(reply->readAll()).trimmed().left(300);
    if (!write) {
        if (status != 0) {
            m_databaseMade = true; // made, there already, or not ours to make: the write tells
            sendNext();
        } else {
            fail(reply->errorString());
        }
        emit statusChanged();
        return;
    }
    if (status == 204 || status == 400) {
        // 400: the server will never take these points; they are told, and skipped.
        if (const auto reason = m_spool.markSent(bytes, points)) {
            fail(QStringLiteral("cannot record what was sent: ") + QString::fromStdString(*reason));
            return;
        }
        if (status == 204) {
            m_sentPoints += points;
        } else {
            m_lostPoints += points;
            m_lastError = QStringLiteral("the server refused %1 points: %2").arg(points).arg(body);
        }
        m_attempt = 0;
        if (points >= m_settings.batchPoints || m_spool.waiting() >= m_settings.batchPoints)
            sendNext(); // a backlog goes out batch after batch
        else
            sendSoon();
        emit statusChanged();
        return;
    }
    if (status == 404)
        m_databaseMade = false; // dropped meanwhile: made again before the next write
    fail(status ? QStringLiteral("HTTP %1 %2").arg(status).arg(body) : reply->errorString());
}

void InfluxFeed::fail(const QString& reason) {
    m_lastError = reason;
    m_retry.start(retryDelay(m_attempt++, m_settings.backoff));
    emit statusChanged();
}

bool InfluxFeed::troubled() const {
    return !m_spool.isOpen() || m_retry.isActive();
}

bool InfluxFeed::drain(std::chrono::milliseconds limit) {
    if (m_spool.waiting() == 0 && !m_inFlight)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &InfluxFeed::statusChanged, &loop, [&] {
        if (m_spool.waiting() == 0 && !m_inFlight)
            loop.quit();
    });
    deadline.start(limit);
    if (m_retry.isActive() && m_retry.remainingTime() > limit.count())
        return false; // the server failed just now: the queue keeps the points for next time
    m_batch.stop();
    sendNext();
    if (m_spool.waiting() > 0 || m_inFlight)
        loop.exec();
    return m_spool.waiting() == 0;
}

QString InfluxFeed::statusText() const {
    QString text = QStringLiteral("InfluxDB %1 %2: %3 points sent, %4 waiting")
                       .arg(m_settings.url.toDisplayString(), m_settings.database)
                       .arg(m_sentPoints)
                       .arg(m_spool.waiting());
    if (m_lostPoints)
        text += QStringLiteral(", %1 not sent").arg(m_lostPoints);
    if (!m_lastError.isEmpty())
        text += QStringLiteral("; last error: ") + m_lastError;
    if (m_retry.isActive())
        text += QStringLiteral(" (retry in %1 s)").arg((m_retry.remainingTime() + 999) / 1000);
    return text;
}

} // namespace vesk
