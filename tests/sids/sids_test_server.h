#pragma once

// A SiDS server on a loopback port, played by the test: it reads HTTP/1.1 requests as they
// come over any number of kept-alive connections, checks every field of the form as the
// protocol gives them, answers as the test tells it, and records what it took.

#include <QByteArray>
#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::testing {

class SidsTestServer {
public:
    /// What the server answers to one request.
    struct Answer {
        int status = 201;
        QByteArray reason = "Created";
        QByteArray body{};
        std::vector<std::pair<QByteArray, QByteArray>> headers{};
        bool stall = false; ///< never answers
    };
    /// One form as it came.
    struct Form {
        std::map<QString, QString> fields;
        QString timestamp, frame; // the two that tell frames apart
        int connection = 0;
    };
    /// Each form as "timestamp frame", the two that tell frames apart.
    static std::vector<QString> described(const std::vector<Form>& forms) {
        std::vector<QString> lines;
        for (const auto& f : forms)
            lines.push_back(f.timestamp + ' ' + f.frame);
        return lines;
    }

    /// The station the forms must name.
    QString callsign = QStringLiteral("N0CALL");
    QString noradId = QStringLiteral("99999");
    QString longitude = QStringLiteral("12.345W"), latitude = QStringLiteral("45.678N");
    QString path = QStringLiteral("/api/telemetry/");

    SidsTestServer() {
        if (!listen())
            throw std::runtime_error("the SiDS test server cannot listen on 127.0.0.1: " +
                                     errorString().toStdString());
    }

    /// Listens on 127.0.0.1:`port` (0: any free port); false when it cannot (errorString says
    /// why), as when another program took the port after down().
    [[nodiscard]] bool listen(quint16 port = 0) {
        if (!m_server.listen(QHostAddress::LocalHost, port))
            return false;
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                accept(s);
        });
        return true;
    }
    QString errorString() const { return m_server.errorString(); }
    /// Stops listening and drops every connection: the server is down.
    void down() {
        m_server.close();
        m_server.disconnect();
        for (QTcpSocket* s : m_sockets)
            s->abort();
    }
    quint16 port() const { return m_port ? m_port : (m_port = m_server.serverPort()); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    /// The answers to the next requests, in order; after them, 201.
    std::deque<Answer> script;
    /// Called with each request's number (from 1) before it is answered.
    std::function<void(int)> onRequest;

    std::vector<Form> taken;         ///< answered 2xx
    std::vector<Form> forms;         ///< every request with a sound form
    std::vector<std::string> faults; ///< what was wrong with a request
    int requests = 0;
    int connections = 0;

private:
    void accept(QTcpSocket* socket) {
        const int number = ++connections;
        m_sockets.push_back(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, number] {
            m_buffers[socket] += socket->readAll();
            while (handle(socket, number)) {
            }
        });
    }

    /// Handles one whole request from the socket's buffer; false when none is whole yet.
    bool handle(QTcpSocket* socket, int connection) {
        QByteArray& buffer = m_buffers[socket];
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        std::map<QByteArray, QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = headers["content-length"].toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return false;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        const QByteArray requestLine = lines.value(0).trimmed();
        buffer.remove(0, headEnd + 4 + length);
        const int number = ++requests;

        Form form;
        form.connection = connection;
        std::string fault;
        if (requestLine != "POST " + path.toLatin1() + " HTTP/1.1")
            fault = "request line " + requestLine.toStdString();
        else if (headers["content-type"] != "application/x-www-form-urlencoded")
            fault = "content type " + headers["content-type"].toStdString();
        else
            fault = check(body, form);
        if (onRequest)
            onRequest(number);
        Answer answer;
        if (!fault.empty()) {
            faults.push_back(fault);
            answer = {400, "Bad Request", QByteArray::fromStdString(fault)};
        } else {
            forms.push_back(form);
            if (!script.empty()) {
                answer = script.front();
                script.pop_front();
            }
        }
        if (answer.stall)
            return true;
        if (answer.status >= 200 && answer.status < 300 && fault.empty())
            taken.push_back(form);
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + answer.reason +
                           "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        for (const auto& [name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";
        socket->write(reply + "\r\n" + answer.body);
        return true;
    }

    /// Every field, in its order, as the protocol gives it; empty when all are sound.
    std::string check(const QByteArray& body, Form& form) const {
        static const char* const names[] = {"noradID", "source",    "timestamp", "frame",
                                            "locator", "longitude", "latitude",  "version"};
        const QList<QByteArray> pairs = body.split('&');
        if (pairs.size() != 8)
            return "fields: " + body.toStdString();
        for (int i = 0; i < 8; ++i) {
            const qsizetype equals = pairs[i].indexOf('=');
            if (pairs[i].left(equals) != names[i])
                return std::string("field ") + std::to_string(i) + " is not " + names[i];
            const QByteArray encoded = pairs[i].mid(equals + 1);
            // Form encoding: only letters, digits, -._~ and %XX.
            if (!QRegularExpression(QStringLiteral("^([A-Za-z0-9._~-]|%[0-9A-F]{2})*$"))
                     .match(QString::fromLatin1(encoded))
                     .hasMatch())
                return std::string(names[i]) + " not form-encoded: " + encoded.toStdString();
            form.fields[QString::fromLatin1(names[i])] = QUrl::fromPercentEncoding(encoded);
        }
        const auto matches = [&](const char* name, const char* pattern) {
            return QRegularExpression(QString::fromLatin1(pattern))
                .match(form.fields[QString::fromLatin1(name)])
                .hasMatch();
        };
        if (form.fields["noradID"] != noradId)
            return "noradID " + form.fields["noradID"].toStdString();
        if (form.fields["source"] != callsign)
            return "source " + form.fields["source"].toStdString();
        if (!matches("timestamp", "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
            return "timestamp " + form.fields["timestamp"].toStdString();
        if (!matches("frame", "^([0-9A-F]{2})+$"))
            return "frame " + form.fields["frame"].toStdString();
        if (form.fields["locator"] != QLatin1String("longLat"))
            return "locator " + form.fields["locator"].toStdString();
        if (!matches("longitude", "^\\d{1,3}\\.\\d{3}[EW]$") ||
            form.fields["longitude"] != longitude)
            return "longitude " + form.fields["longitude"].toStdString();
        if (!matches("latitude", "^\\d{1,2}\\.\\d{3}[NS]$") || form.fields["latitude"] != latitude)
            return "latitude " + form.fields["latitude"].toStdString();
        if (!matches("version", "^vesk-decoder \\S+$"))
            return "version " + form.fields["version"].toStdString();
        form.timestamp = form.fields["timestamp"];
        form.frame = form.fields["frame"];
        return {};
    }

    QTcpServer m_server;
    mutable quint16 m_port = 0;
    std::vector<QTcpSocket*> m_sockets;
    std::map<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace vesk::testing
