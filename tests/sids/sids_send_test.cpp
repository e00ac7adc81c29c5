#include "cli.h"
#include "cli_analysis.h"
#include "sids_sender.h"
#include "sids_test_server.h"
#include "sids_test_support.h"
#include "tool_environment.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>

namespace vesk {
namespace {

using testing::Bytes;
using testing::expectedForms;
using testing::numberedLogFrom;
using testing::SidsTestServer;
using testing::stationConf;
using testing::TempFolder;
using testing::waitUntil;
using testing::writeText;

/// The tool run in this process against the test's server, with folders of the test's own.
class SidsTool : public ::testing::Test {
protected:
    void SetUp() override { writeText(config() / "conf.ini", stationConf()); }
    std::filesystem::path config() const { return m_folder.path() / "config"; }
    std::filesystem::path data() const { return m_folder.path() / "data"; }
    std::string log(const std::string& name, const Bytes& bytes) {
        return m_folder.write(name, bytes).string();
    }
    int run(std::vector<std::string> arguments) {
        m_out.str({});
        m_err.str({});
        return runCli(arguments, m_out, m_err, {config(), m_folder.path() / "program", data()});
    }
    bool outHas(const std::string& line) const {
        return m_out.str().find(line) != std::string::npos;
    }

    TempFolder m_folder;
    SidsTestServer m_server;
    std::ostringstream m_out, m_err;
};

TEST_F(SidsTool, SendsEachFrameOnceAndOfAGrownLogOnlyWhatIsNew) {
    Bytes first = numberedLogFrom(1, 3);
    testing::appendKiss(first, testing::beaconFrame({}));   // dated by the last time frame
    testing::appendKiss(first, testing::numberedBeacon(3)); // again, at the same time
    Bytes untimed;
    testing::appendKiss(untimed, testing::numberedBeacon(9)); // read first: no time yet
    testing::appendKiss(untimed, Bytes{0x00, 0x82, 0xa0, 'h', 'i'});
    const std::string a = log("a.kss", untimed);
    const std::string b = log("b.kss", first);
    const std::string url = m_server.url().toStdString();

    ASSERT_EQ(run({"--sids", url, b, a}), 0) << m_err.str();
    std::vector<QString> expected = expectedForms(1, 3);
    const QString lastBeacon =
        testing::expectedForm(3).section(' ', 0, 0) + ' ' +
        QString::fromStdString(upperHex(FrameBytes(testing::beaconFrame({})).subspan(1)));
    expected.push_back(lastBeacon);
    EXPECT_EQ(SidsTestServer::described(m_server.taken), expected);
    EXPECT_EQ(m_server.faults, std::vector<std::string>());
    EXPECT_EQ(m_server.connections, 1) << "one connection, kept open";
    EXPECT_TRUE(outHas("shared with " + url +
                       " as N0CALL at 45.678N 12.345W, NORAD ID 99999\n"
                       "  sent: 4\n  already sent: 0\n  refused by the server: 0\n"
                       "  the same frame at the same time again (sent once): 1\n"
                       "  skipped (no time): 1\n"
                       "  skipped (not a beacon; --sids-all-frames sends them): 1\n"))
        << m_out.str();

    // Again: nothing is sent.
    ASSERT_EQ(run({"--sids", url, a, b}), 0) << m_err.str();
    EXPECT_EQ(m_server.requests, 4);
    EXPECT_TRUE(outHas("  sent: 0\n  already sent: 5\n")) << m_out.str();

    // The log grew: only the new beacons go.
    Bytes grown = first;
    const Bytes more = numberedLogFrom(4, 5);
    grown.insert(grown.end(), more.begin(), more.end());
    log("b.kss", grown);
    ASSERT_EQ(run({"--sids", url, a, b}), 0) << m_err.str();
    expected = expectedForms(4, 5);
    EXPECT_EQ(SidsTestServer::described({m_server.taken.begin() + 4, m_server.taken.end()}),
              expected);
    EXPECT_TRUE(outHas("  sent: 2\n  already sent: 5\n")) << m_out.str();
}

TEST_F(SidsTool, DryRunPrintsWhatWouldBeSentAndSendsNothing) {
    const std::string a = log("a.kss", numberedLogFrom(1, 2));
    ASSERT_EQ(run({"--sids=" + m_server.url().toStdString(), "--sids-dry-run", a}), 0)
        << m_err.str();
    std::istringstream lines(m_out.str());
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    ASSERT_EQ(got.size(), 2u) << m_out.str();
    for (int i = 0; i < 2; ++i) {
        const QString expected = testing::expectedForm(i + 1);
        const std::string timestamp = expected.section(' ', 0, 0).toStdString();
        const std::string hex = expected.section(' ', 1, 1).toStdString();
        EXPECT_EQ(
            got[static_cast<std::size_t>(i)],
            timestamp + "\tnoradID=99999&source=N0CALL&timestamp=" +
                QUrl::toPercentEncoding(QString::fromStdString(timestamp)).toStdString() +
                "&frame=" + hex +
                "&locator=longLat&longitude=12.345W&latitude=45.678N&version=vesk-decoder%20" +
                VESK_VERSION);
    }
    EXPECT_NE(m_err.str().find("dry run, nothing sent: would share with"), std::string::npos);
    EXPECT_NE(m_err.str().find("  would be sent: 2\n"), std::string::npos) << m_err.str();
    EXPECT_EQ(m_server.requests, 0);
    EXPECT_FALSE(std::filesystem::exists(data())) << "not even a ledger is made";
}

TEST_F(SidsTool, SendsNothingWithoutTheStationOrToAnAddressThatIsNotSafe) {
    const std::string a = log("a.kss", numberedLogFrom(1, 1));
    const std::string url = m_server.url().toStdString();
    const struct {
        const char* name;
        std::string conf; // empty: no conf.ini
        std::vector<std::string> arguments;
        int status;
        std::string inErr;
    } cases[] = {
        {"no conf.ini", "", {"--sids", url, a}, 1, "nothing is sent: no conf.ini in "},
        {"no callsign",
         "LATITUDE = 1\nLONGITUDE = 2\nNORAD_ID = 3\n",
         {"--sids", url, a},
         1,
         "conf.ini sets no CALLSIGN\n"},
        {"plain http to another machine",
         stationConf(),
         {"--sids", "http://192.0.2.1/x", a},
         2,
         "plain http would send the station's callsign, position and frames unprotected"},
        {"a password in the URL",
         stationConf(),
         {"--sids", "https://me:secret@h/x", a},
         2,
         "holds a user name or password"},
        {"not http", stationConf(), {"--sids=ftp://h/x", a}, 2, "not an http:// or https://"},
        {"SIDS_URL in the clear",
         stationConf("SIDS_URL = http://192.0.2.1/x\n"),
         {"--sids", a},
         1,
         "plain http would send"},
        {"a flag without --sids", stationConf(), {"--sids-dry-run", a}, 2, "it needs --sids"},
        {"with another output",
         stationConf(),
         {"--sids", "--summary", a},
         2,
         "--sids takes the output for its report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(config() / "conf.ini");
        if (!c.conf.empty())
            writeText(config() / "conf.ini", c.conf);
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_NE(m_err.str().find(c.inErr), std::string::npos) << m_err.str();
        EXPECT_EQ(m_out.str(), "");
    }
    EXPECT_EQ(m_server.requests, 0);
}

TEST_F(SidsTool, AFrameRefusedWith400IsReportedAndNotTriedAgainInTheRun) {
    const std::string a = log("a.kss", numberedLogFrom(1, 3));
    m_server.script.push_back({400, "Bad Request", "invalid frame\nmore of the reply"});
    const std::string url = m_server.url().toStdString();
    EXPECT_EQ(run({"--sids", url, a}), 1);
    EXPECT_EQ(m_server.requests, 3) << "no try again";
    EXPECT_EQ(SidsTestServer::described(m_server.taken), expectedForms(2, 3));
    EXPECT_TRUE(outHas("  sent: 2\n  already sent: 0\n  refused by the server: 1\n"
                       "    400 Bad Request: invalid frame (1 frame)\n"))
        << m_out.str();
    // Not in the ledger: the next run offers it again.
    EXPECT_EQ(run({"--sids", url, a}), 0);
    EXPECT_EQ(SidsTestServer::described({m_server.taken.begin() + 2, m_server.taken.end()}),
              expectedForms(1, 1));
}

TEST_F(SidsTool, CountsRefusalsPastTheEighthReasonAsOtherReasons) {
    const std::string a = log("a.kss", numberedLogFrom(1, 11));
    for (const char* reason : {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r9"})
        m_server.script.push_back({400, "Bad Request", reason});
    EXPECT_EQ(run({"--sids", m_server.url().toStdString(), a}), 1);
    std::string reasons;
    for (int i = 1; i <= 8; ++i)
        reasons += "    400 Bad Request: r" + std::to_string(i) + " (1 frame)\n";
    EXPECT_TRUE(
        outHas("  refused by the server: 10\n" + reasons + "    other reasons (2 frames)\n"))
        << m_out.str();
}

TEST_F(SidsTool, RefusesAServerWhoseCertificateIsNotTrusted) {
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    // A certificate of the test's own, trusted by nobody: the system's certificates decide.
    const auto key = m_folder.path() / "key.pem", cert = m_folder.path() / "cert.pem";
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                              QString::fromStdString(key.string()), "-out",
                              QString::fromStdString(cert.string()), "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl cannot make a certificate here";
    QFile keyFile(QString::fromStdString(key.string())),
        certFile(QString::fromStdString(cert.string()));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&certFile));
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    qint64 requestBytes = 0;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++connections;
            QObject::connect(s, &QTcpSocket::readyRead,
                             [s, &requestBytes] { requestBytes += s->readAll().size(); });
        }
    });
    const std::string a = log("a.kss", numberedLogFrom(1, 2));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.serverPort()) + "/x/";
    EXPECT_EQ(run({"--sids", url, a}), 1);
    EXPECT_TRUE(outHas("  sent: 0\n")) << m_out.str();
    EXPECT_TRUE(outHas("  not sent (run again to send them): 2\n")) << m_out.str();
    EXPECT_TRUE(outHas("  stopped: the server's certificate is not trusted: ")) << m_out.str();
    EXPECT_EQ(requestBytes, 0) << "no form crosses an untrusted connection";
}

/// The tool run as a process, killed while the server holds a frame it has not answered.
TEST(SidsToolProcess, AKillMidRunLosesNothingAndSendsAtMostOneFrameTwice) {
    const TempFolder folder;
    writeText(folder.path() / "config" / "vesk-decoder" / "conf.ini", stationConf());
    const std::string a = folder.write("a.kss", numberedLogFrom(1, 20)).string();
    SidsTestServer server;
    const QProcessEnvironment env = testing::toolEnvironment(folder.path());
    const auto runTool = [&] {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(VESK_CLI_PROGRAM, {"--sids", server.url(), QString::fromStdString(a)});
        EXPECT_TRUE(tool.waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return tool.state() == QProcess::NotRunning; }));
        return std::pair(tool.exitStatus(), tool.exitCode());
    };
    // The server has the 8th form, and the tool dies before it hears so.
    server.script.assign(7, {});
    server.script.push_back({0, {}, {}, {}, true});
    qint64 pid = 0;
    server.onRequest = [&](int request) {
        if (request == 8 && pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    };
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(VESK_CLI_PROGRAM, {"--sids", server.url(), QString::fromStdString(a)});
        ASSERT_TRUE(tool.waitForStarted());
        pid = tool.processId();
        ASSERT_TRUE(waitUntil([&] { return tool.state() == QProcess::NotRunning; }));
        EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_EQ(server.forms.size(), 8u);
    server.onRequest = nullptr;
    EXPECT_EQ(runTool(), std::pair(QProcess::NormalExit, 0));
    // Every frame reached the server; only the one it held when the tool died came twice.
    std::map<QString, int> times;
    for (const auto& form : server.forms)
        ++times[form.timestamp + ' ' + form.frame];
    const std::vector<QString> expected = expectedForms(1, 20);
    ASSERT_EQ(times.size(), expected.size());
    for (const QString& form : expected)
        EXPECT_EQ(times[form], form == expected[7] ? 2 : 1) << form.toStdString();
    EXPECT_EQ(server.faults, std::vector<std::string>());
}

/// The sender itself, with waits short enough for a test.
class SidsSending : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_ledger =
            SidsLedger::open(m_folder.path() / sidsLedgerName, SidsLedger::Mode::Write, error);
        ASSERT_TRUE(m_ledger) << error;
        const Bytes frame = testing::numberedBeacon(1);
        m_frames.add(FrameBytes(frame).subspan(1), 1'473'328'801'000);
        m_policy.rate = 0;
        m_policy.timeout = std::chrono::milliseconds(300);
        m_policy.backoff = {std::chrono::milliseconds(10), std::chrono::milliseconds(40)};
        m_policy.attempts = 3;
    }
    /// Sends the one frame to `url`; returns the sender's problem once it is done.
    QString send(const QString& url) {
        SidsListSource source(m_frames);
        SidsPoster poster(QUrl(url), m_policy.timeout, "test");
        SidsSender sender(url, {"N0CALL", 45.678, -12.345, 99999}, "vesk-decoder test", *m_ledger,
                          source, poster, m_policy);
        bool finished = false;
        QObject::connect(&sender, &SidsSender::finished, [&] { finished = true; });
        QObject::connect(&sender, &SidsSender::stateChanged, [&] {
            if (sender.state() == SidsSender::State::Waiting)
                m_waits.push_back(sender.retryWait());
        });
        sender.wake();
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        m_tally = sender.tally();
        return sender.problem();
    }
    bool marked() const {
        const Bytes frame = testing::numberedBeacon(1);
        return m_ledger->contains(
            sidsKey(m_server.url().toStdString(), FrameBytes(frame).subspan(1), 1'473'328'801'000));
    }

    TempFolder m_folder;
    SidsTestServer m_server;
    std::optional<SidsLedger> m_ledger;
    SidsFrameList m_frames;
    SidsPolicy m_policy;
    SidsTally m_tally;
    std::vector<std::chrono::milliseconds> m_waits;
};

TEST_F(SidsSending, TriesAgainAfterAServerErrorAndMarksTheFrameOnceTaken) {
    m_server.script.push_back({500, "Internal Server Error", "database is busy"});
    m_server.script.push_back({503, "Service Unavailable"});
    EXPECT_EQ(send(m_server.url()), "");
    EXPECT_EQ(m_server.requests, 3);
    EXPECT_EQ(m_server.taken.size(), 1u);
    EXPECT_EQ(m_tally.sent, 1u);
    EXPECT_TRUE(marked());
    EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(10),
                                                               std::chrono::milliseconds(20)}));
}

TEST_F(SidsSending, WaitsAsLongAsRetryAfterAsks) {
    m_server.script.push_back({429, "Too Many Requests", {}, {{"Retry-After", "1"}}});
    EXPECT_EQ(send(m_server.url()), "");
    EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)});
    EXPECT_EQ(m_server.requests, 2);
    EXPECT_TRUE(marked());
    // Longer than a run waits: it stops at once, the frame unmarked for the next run.
    m_server.script.push_back({503, "Service Unavailable", {}, {{"Retry-After", "600"}}});
    m_waits.clear();
    std::string error;
    m_ledger = SidsLedger::open(m_folder.path() / "other-ledger", SidsLedger::Mode::Write, error);
    EXPECT_EQ(send(m_server.url()), "503 Service Unavailable (the server asks to wait 600 s)");
    EXPECT_TRUE(m_waits.empty());
    EXPECT_FALSE(marked());
}

TEST_F(SidsSending, GivesUpOnAServerThatDoesNotAnswerOrCannotBeReached) {
    m_server.script.assign(3, {0, {}, {}, {}, true});
    EXPECT_EQ(send(m_server.url()), "no answer within 0.3 s (tried 3 times)");
    EXPECT_EQ(m_server.requests, 3);
    EXPECT_TRUE(m_server.taken.empty());
    EXPECT_FALSE(marked());

    const QString url = m_server.url();
    m_server.down();
    EXPECT_EQ(send(url), "Connection refused (tried 3 times)");
    EXPECT_FALSE(marked());
}

TEST(SidsRetryAfter, ReadsSecondsAndDates) {
    const QDateTime now = QDateTime::fromString("2021-03-01T00:00:00Z", Qt::ISODate);
    using ms = std::chrono::milliseconds;
    EXPECT_EQ(parseRetryAfter("120", now), ms(120'000));
    EXPECT_EQ(parseRetryAfter(" 0 ", now), ms(0));
    EXPECT_EQ(parseRetryAfter("Mon, 01 Mar 2021 00:00:30 GMT", now), ms(30'000));
    EXPECT_EQ(parseRetryAfter("Sun, 28 Feb 2021 23:00:00 GMT", now), ms(0)) << "already past";
    EXPECT_GT(parseRetryAfter("99999999999999", now), ms(std::chrono::hours(24)));
    EXPECT_EQ(parseRetryAfter("", now), std::nullopt);
    EXPECT_EQ(parseRetryAfter("soon", now), std::nullopt);
    EXPECT_EQ(parseRetryAfter("-5", now), std::nullopt);
}

} // namespace
} // namespace vesk
