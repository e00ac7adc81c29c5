// The line protocol export against a real InfluxDB (Debian's influxdb package): the server is
// started on a loopback port with its own temporary folders, the export of the sample log is
// written to it over HTTP and read back, and the points are compared with the store.

#include "beacon_export.h"
#include "log_reader.h"
#include "reception_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A free TCP port on 127.0.0.1 (the kernel picks it; it is released at once).
int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

struct HttpReply {
    int status = 0;
    std::string body;
};

/// One HTTP/1.0 request to 127.0.0.1:`port`; nullopt when nothing answers within 10 s.
std::optional<HttpReply> http(int port, const std::string& method, const std::string& target,
                              const std::string& body = {},
                              const std::string& type = "text/plain") {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return std::nullopt;
    timeval timeout{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return std::nullopt;
    }
    const std::string request =
        method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + "Content-Type: " + type +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(s);
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(s);
    const std::size_t headerEnd = reply.find("\r\n\r\n");
    if (reply.size() < 12 || headerEnd == std::string::npos)
        return std::nullopt;
    return HttpReply{std::atoi(reply.c_str() + 9), reply.substr(headerEnd + 4)};
}

std::string urlEncode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

/// influxd in a temporary folder on loopback ports, stopped when the object goes.
class InfluxServer {
public:
    /// Starts the server; returns why it could not, or nullopt once it answers.
    std::optional<std::string> start() {
        const char* candidates[] = {"/usr/bin/influxd", "/usr/sbin/influxd"};
        std::string program;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0)
                program = c;
        if (program.empty())
            return "influxd is not installed (Debian package influxdb; scripts/setup adds it)";
        m_dir = fs::temp_directory_path() / ("vesk-influxdb-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_port = freeLoopbackPort();
        const int rpcPort = freeLoopbackPort();
        if (m_port == 0 || rpcPort == 0)
            return "no free loopback port";
        const fs::path config = m_dir / "influxdb.conf";
        std::ofstream(config) << "reporting-disabled = true\n"
                              << "bind-address = \"127.0.0.1:" << rpcPort << "\"\n"
                              << "[meta]\n  dir = \"" << (m_dir / "meta").string() << "\"\n"
                              << "[data]\n  dir = \"" << (m_dir / "data").string() << "\"\n"
                              << "  wal-dir = \"" << (m_dir / "wal").string() << "\"\n"
                              << "  query-log-enabled = false\n"
                              << "[http]\n  enabled = true\n"
                              << "  bind-address = \"127.0.0.1:" << m_port << "\"\n"
                              << "  log-enabled = false\n  max-row-limit = 0\n"
                              << "[monitor]\n  store-enabled = false\n"
                              << "[continuous_queries]\n  enabled = false\n"
                              << "[subscriber]\n  enabled = false\n";
        const std::string log = (m_dir / "influxd.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string configText = config.string();
        char* argv[] = {program.data(), const_cast<char*>("-config"), configText.data(), nullptr};
        const int error = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            m_pid = 0;
            return "cannot start " + program + ": " + std::strerror(error);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto reply = http(m_port, "GET", "/ping"); reply && reply->status == 204)
                return std::nullopt;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return "influxd ended at start-up: " + tail(log);
            }
            std::this_thread::sleep_for(100ms);
        }
        return "influxd did not answer on 127.0.0.1:" + std::to_string(m_port) +
               " within 30 s: " + tail(log);
    }

    ~InfluxServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            int status = 0;
            while (waitpid(m_pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
        }
        std::error_code ec;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
    }

    int port() const { return m_port; }

private:
    static std::string tail(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        return all.size() > 600 ? all.substr(all.size() - 600) : all;
    }

    fs::path m_dir;
    int m_port = 0;
    pid_t m_pid = 0;
};

std::string lineProtocol(const BeaconList& beacons) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    ExportOptions options;
    options.format = ExportFormat::LineProtocol;
    EXPECT_EQ(writeBeaconExport(memory, beacons, options), std::nullopt);
    std::fclose(memory);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(InfluxDb, ReadsBackTheLineProtocolExportOfTheSampleLog) {
    InfluxServer server;
    if (const auto reason = server.start())
        GTEST_SKIP() << *reason;
    const int port = server.port();

    DecodeState state;
    readLogFile(VESK_SAMPLE_LOG, state);
    const BeaconList& beacons = state.beacons;
    ASSERT_GT(beacons.beaconCount(), 0);

    const auto created = http(port, "POST", "/query", "q=" + urlEncode("CREATE DATABASE vesk"),
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(created && created->status == 200) << (created ? created->body : "no answer");
    const auto written = http(port, "POST", "/write?db=vesk&precision=ns", lineProtocol(beacons));
    ASSERT_TRUE(written) << "no answer to the write";
    ASSERT_EQ(written->status, 204) << written->body;

    // A beacon without a time goes in as a comment: the server takes the file, adds nothing.
    const std::string comment = "# no reception time: vesk,path=X position=1i\n";
    const auto commented = http(port, "POST", "/write?db=vesk&precision=ns", comment);
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->status, 204) << commented->body;

    const auto queried =
        http(port, "GET",
             "/query?db=vesk&epoch=ns&q=" + urlEncode("SELECT * FROM vesk ORDER BY time ASC"));
    ASSERT_TRUE(queried && queried->status == 200) << (queried ? queried->body : "no answer");
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(queried->body))
                                   .object()["results"]
                                   .toArray()
                                   .at(0)
                                   .toObject();
    const QJsonArray series = result["series"].toArray();
    ASSERT_EQ(series.size(), 1) << queried->body.substr(0, 400);
    const QJsonObject points = series.at(0).toObject();
    std::map<QString, qsizetype> column;
    const QJsonArray columns = points["columns"].toArray();
    for (qsizetype i = 0; i < columns.size(); ++i)
        column[columns.at(i).toString()] = i;
    const QJsonArray rows = points["values"].toArray();

    int timed = 0;
    for (int k = 1; k <= beacons.beaconCount(); ++k)
        timed += receptionTime(beacons, k) != noTime;
    ASSERT_EQ(rows.size(), timed);
    for (const QJsonValue& rowValue : rows) {
        const QJsonArray row = rowValue.toArray();
        const int k = row.at(column.at("position")).toInt();
        SCOPED_TRACE(k);
        ASSERT_GE(k, 1);
        ASSERT_LE(k, beacons.beaconCount());
        // Nanoseconds as text: a double cannot hold them.
        const QByteArray time = QJsonDocument(QJsonArray{row.at(0)}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(time.toStdString(),
                  "[" + std::to_string(receptionTime(beacons, k) * 1'000'000'000 + k) + "]");
        EXPECT_EQ(row.at(column.at("path")).toString().toStdString(), beacons.path(k));
        EXPECT_EQ(row.at(column.at("time_source")).toString(), "text");
        for (int c = 0; c < channelCount; ++c) {
            const QJsonValue value = row.at(column.at(QString::fromLatin1(
                ChannelTable[c].caption.data(), ChannelTable[c].caption.size())));
            const double expected = beacons.value(k, c);
            if (ChannelTable[c].display == ChannelDisplay::Number) {
                EXPECT_EQ(value.toDouble(), expected) << ChannelTable[c].caption;
            } else {
                const auto name = modeName(c, expected);
                EXPECT_EQ(value.toString().toStdString(),
                          name ? std::string(*name) : std::to_string(static_cast<int>(expected)));
            }
        }
    }
}

} // namespace
} // namespace vesk
