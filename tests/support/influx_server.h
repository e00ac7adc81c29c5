#pragma once

// influxd from Debian's influxdb package for tests: started on free loopback ports with a
// temporary folder of its own, stopped (and restarted) by the test, removed with the object;
// and the HTTP requests the tests send it.

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

namespace vesk::testing {

namespace influx_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A free TCP port on 127.0.0.1 (the kernel picks it; it is released at once).
inline int freeLoopbackPort() {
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
inline std::optional<HttpReply> http(int port, const std::string& method, const std::string& target,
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

inline std::string urlEncode(const std::string& text) {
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
    /// Again after stop(): the same port and folder, so the points written before are there.
    std::optional<std::string> start() {
        // A free port is free when asked for, not when influxd binds it: a test beside this
        // one may have taken it. The first start tries other ports; a restart keeps its own.
        const bool first = m_dir.empty();
        std::optional<std::string> failure = startOnce();
        for (int attempt = 1; first && failure && m_portTaken && attempt < 4; ++attempt) {
            m_port = freeLoopbackPort();
            m_rpcPort = freeLoopbackPort();
            failure = startOnce();
        }
        return failure;
    }

private:
    std::optional<std::string> startOnce() {
        m_portTaken = false;
        const char* candidates[] = {"/usr/bin/influxd", "/usr/sbin/influxd"};
        std::string program;
        for (const char* c : candidates)
            if (access(c, X_OK) == 0)
                program = c;
        if (program.empty())
            return "influxd is not installed (Debian package influxdb; scripts/setup adds it)";
        if (m_dir.empty()) {
            std::string name = (fs::temp_directory_path() / "vesk-influxdb-XXXXXX").string();
            if (!mkdtemp(name.data()))
                return "no temporary folder";
            m_dir = name;
            m_port = freeLoopbackPort();
            m_rpcPort = freeLoopbackPort();
        }
        const int rpcPort = m_rpcPort;
        if (m_port == 0 || rpcPort == 0)
            return "no free loopback port";
        if (m_port == rpcPort) {
            m_portTaken = true;
            return "the same port twice";
        }
        const fs::path config = m_dir / "influxdb.conf";
        std::ofstream(config) << "reporting-disabled = true\n"
                              << "bind-address = \"127.0.0.1:" << rpcPort << "\"\n"
                              << "[meta]\n  dir = \"" << (m_dir / "meta").string() << "\"\n"
                              << "[data]\n  dir = \"" << (m_dir / "data").string() << "\"\n"
                              << "  wal-dir = \"" << (m_dir / "wal").string() << "\"\n"
                              << "  query-log-enabled = false\n"
                              << "[http]\n  enabled = true\n"
                              << "  auth-enabled = " << (authEnabled ? "true" : "false") << "\n"
                              << "  bind-address = \"127.0.0.1:" << m_port << "\"\n"
                              << "  log-enabled = false\n  max-row-limit = 0\n"
                              << "[monitor]\n  store-enabled = false\n"
                              << "[continuous_queries]\n  enabled = false\n"
                              << "[subscriber]\n  enabled = false\n";
        const std::string log = (m_dir / "influxd.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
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
                const std::string said = tail(log);
                m_portTaken = said.find("address already in use") != std::string::npos;
                return "influxd ended at start-up: " + said;
            }
            std::this_thread::sleep_for(100ms);
        }
        return "influxd did not answer on 127.0.0.1:" + std::to_string(m_port) +
               " within 30 s: " + tail(log);
    }

public:
    ~InfluxServer() {
        stop();
        std::error_code ec;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
    }

    /// Ends the server (SIGTERM, SIGKILL after 10 s).
    void stop() {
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
            m_pid = 0;
        }
    }

    /// Set before start(): clients must log in; the first user made is the admin.
    bool authEnabled = false;
    /// Who the helpers' queries and writes log in as ("u=NAME&p=PASSWORD"); empty: no one.
    std::string login;

    int port() const { return m_port; }
    const fs::path& folder() const { return m_dir; }

    /// An InfluxQL statement over HTTP (POST, so CREATE and DROP work too); the reply.
    std::optional<HttpReply> query(const std::string& statement, const std::string& db = {}) const {
        std::string body = "q=" + urlEncode(statement);
        if (!db.empty())
            body += "&db=" + urlEncode(db);
        return http(m_port, "POST", "/query?epoch=ns" + (login.empty() ? "" : "&" + login), body,
                    "application/x-www-form-urlencoded");
    }
    /// Writes line protocol into `db`; the reply.
    std::optional<HttpReply> write(const std::string& db, const std::string& lines) const {
        return http(m_port, "POST",
                    "/write?db=" + urlEncode(db) + "&precision=ns" +
                        (login.empty() ? "" : "&" + login),
                    lines);
    }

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
    bool m_portTaken = false; // the last start failed on a port another process holds
    int m_rpcPort = 0;
    pid_t m_pid = 0;
};

} // namespace influx_detail

using influx_detail::freeLoopbackPort;
using influx_detail::http;
using influx_detail::HttpReply;
using influx_detail::InfluxServer;
using influx_detail::urlEncode;

} // namespace vesk::testing
