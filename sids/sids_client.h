#pragma once

// The one place that speaks HTTP to a SiDS server.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

/// Why a server URL cannot be used: not http or https, no host, a user name or password in
/// it (which would travel with every frame), or plain http to another machine (the station's
/// callsign and position, and the frames, would go unprotected). Empty when it can.
QString sidsUrlProblem(const QUrl& url);

/// The server's answer to one frame, or what kept it from answering.
struct SidsReply {
    enum class Kind {
        Taken,   ///< 2xx
        Refused, ///< another 4xx: this frame is not taken, and trying again changes nothing
        Retry,   ///< 5xx, 429, a network error or no answer in time: try again later
        Stop,    ///< nothing will be taken (an untrusted certificate, a redirection)
    };
    Kind kind = Kind::Retry;
    int status = 0; ///< the HTTP status; 0 without one
    /// "201 Created", "400 Bad Request: first line of the reply", "no answer within 30 s",
    /// "Connection refused".
    QString text;
    /// What the server asked for with Retry-After.
    std::optional<std::chrono::milliseconds> retryAfter;
};

/// Reads a Retry-After value, seconds or an HTTP date (given `now`); nullopt for neither.
std::optional<std::chrono::milliseconds> parseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now);

/// Posts forms to one server, one at a time, over one connection kept open between them.
/// TLS verifies the server against the system's certificates, always; redirections are not
/// followed; every request ends within `timeout`, answered or not.
class SidsPoster : public QObject {
    Q_OBJECT
public:
    SidsPoster(QUrl url, std::chrono::milliseconds timeout, QByteArray userAgent,
               QObject* parent = nullptr);
    ~SidsPoster() override;

    /// Posts `form` (application/x-www-form-urlencoded); `done` is called once, later, unless
    /// abort() comes first. One post at a time.
    void post(const QByteArray& form, std::function<void(const SidsReply&)> done);
    /// Ends the post under way without calling its `done`.
    void abort();

private:
    void finish();
    void readSome(QNetworkReply* reply);

    QUrl m_url;
    std::chrono::milliseconds m_timeout;
    QByteArray m_userAgent;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_timedOut = false;
    QString m_tlsProblem;
    QByteArray m_body; // the reply's first bytes
    std::function<void(const SidsReply&)> m_done;
};

} // namespace vesk
