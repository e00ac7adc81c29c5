#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <optional>

namespace vesk {

/// The port Dire Wolf serves KISS on by default.
inline constexpr quint16 defaultKissPort = 8001;

struct HostPort {
    QString host;
    quint16 port = 0;
};

/// "HOST:PORT", "[IPv6]:PORT"; nullopt without a host or with a port outside 1 to 65535.
std::optional<HostPort> parseHostPort(const QString& text);

/// Waits before reconnecting: `first`, doubled after each failed try, at most `longest`.
struct Backoff {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{30000};
};

/// The wait before try `attempt` (0 is the first retry).
std::chrono::milliseconds retryDelay(int attempt, const Backoff& backoff);

/// "12 beacons", "1 beacon".
QString beaconsText(std::uint64_t count);

/// A client of a KISS TCP server. A lost or refused connection is retried with backoff until
/// stop(); everything it reads is handed on as it comes, with no framing of its own.
class KissTcpClient : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Connecting, Connected, Waiting };

    KissTcpClient(HostPort server, Backoff backoff = {}, QObject* parent = nullptr);
    ~KissTcpClient() override;

    void start();
    void stop();

    const HostPort& server() const { return m_server; }
    State state() const { return m_state; }
    /// "connecting to 127.0.0.1:8001", "connected to 127.0.0.1:8001",
    /// "reconnecting in 8 s: Connection refused".
    QString stateText() const;

signals:
    void received(const QByteArray& bytes);
    /// A new connection: the stream starts anew.
    void connected();
    void stateChanged();

private:
    void tryConnect();
    void onConnected();
    void onLost(const QString& reason);
    void setState(State state);
    QString address() const;

    HostPort m_server;
    Backoff m_backoff;
    QTcpSocket m_socket;
    QTimer m_retry;
    QTimer m_connectTimeout;
    State m_state = State::Stopped;
    int m_attempt = 0;
    std::chrono::milliseconds m_wait{0};
    QString m_reason;
};

/// Reads a log another program is still writing, as it grows, woken by the file system and by
/// a timer. A frame cut by the end of the file is completed by the next append (the bytes are
/// handed on as they are; framing is the decoder's). A log truncated, replaced or rewritten
/// (emptied and written anew between two looks, as logrotate's copytruncate does) is reported
/// and read again from its start.
class LogFollower : public QObject {
    Q_OBJECT
public:
    explicit LogFollower(QString path,
                         std::chrono::milliseconds poll = std::chrono::milliseconds(100),
                         QObject* parent = nullptr);

    void start();
    void stop();
    /// Reads what was appended since the last look; the poll timer calls it.
    void poll();

    const QString& path() const { return m_path; }
    /// "following PATH", "following PATH (truncated: read again from its start)" (or
    /// replaced, rewritten), "waiting for PATH: REASON".
    QString stateText() const;
    /// True once the bytes that were there at start have been read.
    bool caughtUp() const { return m_caughtUp; }

signals:
    void received(const QByteArray& bytes);
    /// The log was truncated, replaced or rewritten and is read again from its start.
    void restarted();
    /// All bytes present at start have been handed on.
    void reachedEnd();
    void stateChanged();

private:
    bool reopen();
    /// The bytes read before still stand where they were read.
    bool unchanged();
    void keep(const QByteArray& bytes);

    QString m_path;
    QTimer m_timer;
    QFileSystemWatcher m_watcher;
    QByteArray m_head; // the log's first bytes, as read
    QByteArray m_tail; // the last bytes read, which end at m_offset
    QFile m_file;
    qint64 m_offset = 0;
    quint64 m_device = 0, m_inode = 0;
    QString m_problem; // why the log cannot be read now
    QString m_restartReason;
    bool m_caughtUp = false;
};

} // namespace vesk
