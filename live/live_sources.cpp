#include "live_sources.h"

#include "file_names.h"

#include <QHostAddress>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

std::optional<HostPort> parseHostPort(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt; // an IPv6 address needs its brackets
    const QString digits = text.mid(colon + 1);
    bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9'); // no sign, no spaces
    });
    const uint port = ok ? digits.toUInt(&ok) : 0;
    if (host.isEmpty() || !ok || port < 1 || port > 65535)
        return std::nullopt;
    return HostPort{host, static_cast<quint16>(port)};
}

std::chrono::milliseconds retryDelay(int attempt, const Backoff& backoff) {
    std::chrono::milliseconds wait = backoff.first;
    for (int i = 0; i < attempt && wait < backoff.longest; ++i)
        wait *= 2;
    return std::min(wait, backoff.longest);
}

QString beaconsText(std::uint64_t count) {
    return count == 1 ? QStringLiteral("1 beacon") : QStringLiteral("%1 beacons").arg(count);
}

KissTcpClient::KissTcpClient(HostPort server, Backoff backoff, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_backoff(backoff) {
    m_retry.setSingleShot(true);
    m_connectTimeout.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &KissTcpClient::tryConnect);
    connect(&m_connectTimeout, &QTimer::timeout, this,
            [this] { onLost(QStringLiteral("no answer")); });
    connect(&m_socket, &QTcpSocket::connected, this, &KissTcpClient::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { emit received(m_socket.readAll()); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this] { onLost(m_socket.errorString()); });
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { onLost(QStringLiteral("The remote host closed the connection")); });
}

KissTcpClient::~KissTcpClient() {
    stop();
}

void KissTcpClient::start() {
    m_attempt = 0;
    tryConnect();
}

void KissTcpClient::stop() {
    m_retry.stop();
    m_connectTimeout.stop();
    setState(State::Stopped); // first, so the socket's closing is not taken for a loss
    m_socket.abort();
}

void KissTcpClient::tryConnect() {
    m_socket.abort();
    setState(State::Connecting);
    m_socket.connectToHost(m_server.host, m_server.port);
    m_connectTimeout.start(std::chrono::seconds(10));
}

void KissTcpClient::onConnected() {
    m_connectTimeout.stop();
    m_attempt = 0;
    setState(State::Connected);
    emit connected();
}

void KissTcpClient::onLost(const QString& reason) {
    if (m_state != State::Connecting && m_state != State::Connected)
        return; // already waiting, or stopped
    m_connectTimeout.stop();
    if (m_socket.bytesAvailable() > 0)
        emit received(m_socket.readAll());
    m_wait = retryDelay(m_attempt++, m_backoff);
    m_reason = reason;
    setState(State::Waiting);
    m_socket.abort();
    m_retry.start(m_wait);
}

void KissTcpClient::setState(State state) {
    if (state == m_state && state != State::Waiting)
        return;
    m_state = state;
    emit stateChanged();
}

QString KissTcpClient::address() const {
    const bool v6 = m_server.host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
        .arg(m_server.host)
        .arg(m_server.port);
}

QString KissTcpClient::stateText() const {
    switch (m_state) {
    case State::Connecting:
        return QStringLiteral("connecting to ") + address();
    case State::Connected:
        return QStringLiteral("connected to ") + address();
    case State::Waiting:
        return QStringLiteral("reconnecting in %1 s: %2")
            .arg((m_wait.count() + 999) / 1000)
            .arg(m_reason);
    case State::Stopped:
        break;
    }
    return QStringLiteral("disconnected from ") + address();
}

LogFollower::LogFollower(QString path, std::chrono::milliseconds poll, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {
    m_timer.setInterval(poll);
    connect(&m_timer, &QTimer::timeout, this, &LogFollower::poll);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LogFollower::poll);
}

void LogFollower::start() {
    m_timer.start();
    poll();
}

void LogFollower::stop() {
    m_timer.stop();
    m_file.close();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
}

namespace {
constexpr qsizetype keptBytes = 64;
} // namespace

void LogFollower::keep(const QByteArray& bytes) {
    if (m_head.size() < keptBytes)
        m_head += bytes.left(keptBytes - m_head.size());
    m_tail = (m_tail + bytes.right(keptBytes)).right(keptBytes);
}

bool LogFollower::unchanged() {
    const auto at = [this](qint64 offset, qsizetype size) {
        return m_file.seek(offset) ? m_file.read(size) : QByteArray();
    };
    return at(0, m_head.size()) == m_head && at(m_offset - m_tail.size(), m_tail.size()) == m_tail;
}

QString LogFollower::stateText() const {
    if (!m_problem.isEmpty())
        return QStringLiteral("waiting for %1: %2").arg(m_path, m_problem);
    if (!m_restartReason.isEmpty())
        return QStringLiteral("following %1 (%2: read again from its start)")
            .arg(m_path, m_restartReason);
    return QStringLiteral("following ") + m_path;
}

bool LogFollower::reopen() {
    m_file.close();
    // By its native bytes: QFile would make a name that is not UTF-8 another name.
    const int fd = ::open(nativeFileName(m_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || !m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    struct stat st {};
    if (::fstat(m_file.handle(), &st) != 0) {
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        m_file.close();
        return false;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_offset = 0;
    m_head.clear();
    m_tail.clear();
    return true;
}

void LogFollower::poll() {
    if (!m_timer.isActive())
        return; // stopped
    const QString problemBefore = m_problem;
    const QString reasonBefore = m_restartReason;
    const auto report = [&] {
        if (m_problem != problemBefore || m_restartReason != reasonBefore)
            emit stateChanged();
    };
    // Read in bounded steps so a long log does not hold the event loop for long.
    constexpr qint64 step = qint64{4} << 20;
    const auto readOn = [this] {
        if (!m_file.seek(m_offset))
            return false;
        const QByteArray bytes = m_file.read(step);
        if (bytes.isEmpty())
            return false;
        m_offset += bytes.size();
        keep(bytes);
        emit received(bytes);
        return bytes.size() == step;
    };

    struct stat st {};
    const std::string name = nativeFileName(m_path);
    if (::stat(name.c_str(), &st) != 0) {
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        report();
        return;
    }
    // Opening a FIFO would wait for a writer with the event loop held; a device never ends.
    if (!S_ISREG(st.st_mode)) {
        m_problem = S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                        : QStringLiteral("not a regular file");
        report();
        return;
    }
    const bool wasOpen = m_file.isOpen();
    bool restart = false;
    if (!wasOpen || st.st_dev != m_device || st.st_ino != m_inode) {
        if (wasOpen) {
            // Replaced: what the old file still held comes first.
            while (readOn()) {
            }
            m_restartReason = QStringLiteral("replaced");
            restart = true;
        }
        if (!reopen()) {
            report();
            return;
        }
        if (!wasOpen && m_caughtUp) { // it was gone and came back
            m_restartReason = QStringLiteral("replaced");
            restart = true;
        }
    } else if (st.st_size < m_offset || !unchanged()) {
        // Shorter than what was read, or the bytes read are not where they were: read the log
        // again, and drop the frame under way, whose end would be another frame's.
        m_restartReason =
            st.st_size < m_offset ? QStringLiteral("truncated") : QStringLiteral("rewritten");
        m_offset = 0;
        m_head.clear();
        m_tail.clear();
        restart = true;
    }
    // Woken when it changes; a replaced log is watched anew (the timer is the fallback).
    if (!m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
    m_problem.clear();
    if (restart)
        emit restarted();
    report();
    if (readOn()) {
        QTimer::singleShot(0, this, &LogFollower::poll); // more to come at once
        return;
    }
    if (!m_caughtUp) {
        m_caughtUp = true;
        emit reachedEnd();
    }
}

} // namespace vesk
