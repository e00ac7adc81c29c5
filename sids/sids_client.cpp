#include "sids_client.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

namespace vesk {

namespace {

// Of a reply only its first line is told, so only this much of it is kept.
constexpr qsizetype keptBody = 4096;
constexpr qsizetype toldLine = 200;

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

/// What the server said, fit for one line of a terminal: control characters become '?'.
QString oneLine(const QByteArray& bytes) {
    QString text =
        QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n')))
            .trimmed();
    if (text.size() > toldLine)
        text = text.left(toldLine) + QStringLiteral("...");
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char('?');
    return text;
}

} // namespace

QString sidsUrlProblem(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("it is not an http:// or https:// URL");
    if (url.host().isEmpty())
        return QStringLiteral("it names no server");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("it holds a user name or password, which would be sent in the "
                              "clear with every frame and show in the process list");
    if (scheme == QLatin1String("http") && !isLoopback(url.host()))
        return QStringLiteral("plain http would send the station's callsign, position and "
                              "frames unprotected: use https:// (http:// only to this machine)");
    return {};
}

std::optional<std::chrono::milliseconds> parseRetryAfter(const QByteArray& value,
                                                         const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool digits = true;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        bool ok = false;
        const qulonglong seconds = text.size() <= 9 ? text.toULongLong(&ok) : 0;
        if (!ok) // more seconds than anyone waits: as long as anyone does
            return std::chrono::milliseconds(std::chrono::hours(24 * 365));
        return std::chrono::milliseconds(static_cast<qint64>(seconds) * 1000);
    }
    // An HTTP date ends in GMT, which Qt's RFC 2822 reader takes as its offset +0000 only.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.left(date.size() - 4) + QStringLiteral(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(when)));
}

SidsPoster::SidsPoster(QUrl url, std::chrono::milliseconds timeout, QByteArray userAgent,
                       QObject* parent)
    : QObject(parent), m_url(std::move(url)), m_timeout(timeout),
      m_userAgent(std::move(userAgent)) {
    // A redirection would send the station's data where it was not told to go.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setStrictTransportSecurityEnabled(true);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort(); // finished() follows
    });
}

SidsPoster::~SidsPoster() {
    abort();
}

void SidsPoster::post(const QByteArray& form, std::function<void(const SidsReply&)> done) {
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer); // the system's certificates, always
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    m_done = std::move(done);
    m_body.clear();
    m_timedOut = false;
    m_tlsProblem.clear();
    m_reply = m_network.post(request, form);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (m_reply)
            readSome(m_reply);
    });
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails, and the reason is told.
        m_tlsProblem =
            errors.isEmpty() ? QStringLiteral("TLS failed") : errors.first().errorString();
    });
    connect(m_reply, &QNetworkReply::finished, this, &SidsPoster::finish);
    m_deadline.start(m_timeout);
}

void SidsPoster::readSome(QNetworkReply* reply) {
    // The rest of a long reply is read and dropped, so a server cannot fill the memory.
    const QByteArray bytes = reply->readAll();
    if (m_body.size() < keptBody)
        m_body += bytes.left(keptBody - m_body.size());
}

void SidsPoster::abort() {
    m_deadline.stop();
    m_done = nullptr;
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void SidsPoster::finish() {
    m_deadline.stop();
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    readSome(reply);
    reply->deleteLater();
    SidsReply r;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_timedOut) {
        r.text = QStringLiteral("no answer within %1 s").arg(m_timeout.count() / 1000.0);
    } else if (!m_tlsProblem.isEmpty()) {
        r.kind = SidsReply::Kind::Stop;
        r.text = QStringLiteral("the server's certificate is not trusted: ") + m_tlsProblem;
    } else if (!status.isValid()) {
        r.text = reply->errorString();
        const auto e = reply->error();
        // Errors of the set-up, not of the moment: trying again changes nothing.
        if (e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure ||
            e == QNetworkReply::SslHandshakeFailedError ||
            e == QNetworkReply::ProtocolInvalidOperationError)
            r.kind = SidsReply::Kind::Stop;
    } else {
        r.status = status.toInt();
        const QString reason =
            oneLine(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        r.text =
            QString::number(r.status) + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
        const QString line = oneLine(m_body);
        if (!line.isEmpty() && (r.status < 200 || r.status >= 300))
            r.text += QStringLiteral(": ") + line;
        if (r.status >= 200 && r.status < 300) {
            r.kind = SidsReply::Kind::Taken;
        } else if (r.status >= 300 && r.status < 400) {
            r.kind = SidsReply::Kind::Stop;
            const QByteArray location = reply->rawHeader("Location");
            r.text =
                QString::number(r.status) + QStringLiteral(": the server sends frames on to ") +
                oneLine(location) +
                QStringLiteral("; give that URL if you trust it (redirections are not followed)");
        } else if (r.status == 429 || r.status >= 500) {
            r.retryAfter =
                parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        } else {
            r.kind = SidsReply::Kind::Refused;
        }
    }
    // `done` may post the next frame at once.
    const auto done = std::exchange(m_done, nullptr);
    if (done)
        done(r);
}

} // namespace vesk
