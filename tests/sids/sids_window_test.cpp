#include "live_controller.h"
#include "main_window.h"
#include "share_dialog.h"
#include "sids_share_job.h"
#include "sids_test_server.h"
#include "sids_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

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

QString caption(const QAction* action) {
    return QString(action->text()).remove(QLatin1Char('&'));
}

class SidsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_kiss.listen(QHostAddress::LocalHost));
        Bytes log = numberedLogFrom(1, 3);
        testing::appendKiss(log, Bytes{0x00, 0x82, 0xa0, 'h', 'i'});
        m_log = QString::fromStdString(m_folder.write("a.kss", log).string());
    }
    std::filesystem::path config() const { return m_folder.path() / "config"; }
    Form1& window() {
        if (m_window)
            return *m_window;
        WindowSeams seams;
        seams.chooseLogFiles = [this](QWidget*, const QString&) {
            return std::optional<QStringList>(QStringList{m_log});
        };
        seams.showMessage = [this](QWidget*, const QString&, const QString& text) {
            m_messages.push_back(text);
        };
        seams.showWarning = seams.showMessage;
        seams.startProcess = [](const QString&, const QStringList&,
                                std::function<void(ProcessOutcome)> done) {
            done({false, false});
        };
        seams.askKissServer = [this](QWidget*, const ConnectChoice&) {
            ConnectChoice choice;
            choice.server = {QStringLiteral("127.0.0.1"), m_kiss.serverPort()};
            choice.share = m_share;
            return std::optional<ConnectChoice>(choice);
        };
        seams.userConfigFolder = QString::fromStdString(config().string());
        seams.settingsFolder = QString::fromStdString((m_folder.path() / "program").string());
        seams.shareFolder = QString::fromStdString((m_folder.path() / "data").string());
        seams.sharePolicy.backoff = {std::chrono::milliseconds(10), std::chrono::milliseconds(50)};
        seams.live.recordingFile = m_folder.path() / "live.kss";
        seams.live.clock = [] {
            return std::int64_t{1'700'000'000'123};
        };
        m_window = std::make_unique<Form1>(std::move(seams),
                                           QString::fromStdString(m_folder.path().string()));
        m_window->show();
        return *m_window;
    }
    void open() {
        window().MenuFileOpen->trigger();
        ASSERT_TRUE(waitUntil([&] { return window().runState().beacons.beaconCount() == 3; }));
    }
    ShareDialog* shareDialog() {
        window().MenuFileShare->trigger();
        ShareDialog* dialog = window().shareDialog();
        EXPECT_TRUE(dialog);
        if (dialog) {
            EXPECT_TRUE(
                waitUntil([&] { return dialog->job().stage() != SidsShareJob::Stage::Reading; }));
        }
        return dialog;
    }
    QString status() {
        const auto* box = window().findChild<QLineEdit*>(QStringLiteral("Text4"));
        return box->toolTip().isEmpty() ? box->text() : box->toolTip();
    }

    TempFolder m_folder;
    SidsTestServer m_server;
    QTcpServer m_kiss;
    QString m_log;
    bool m_share = true;
    std::vector<QString> m_messages;
    std::unique_ptr<Form1> m_window;
};

TEST_F(SidsWindow, ShareFramesSaysWhatWouldBeSentThenSendsItOnce) {
    writeText(config() / "conf.ini",
              stationConf("SIDS_RATE = 0\nSIDS_URL = " + m_server.url().toStdString() + "\n"));
    open();
    // The item stands after the other items that write out what is shown, above Exit.
    const QList<QAction*> items = window().MnuFile->actions();
    const auto at = [&](QAction* a) {
        return items.indexOf(a);
    };
    EXPECT_EQ(caption(window().MenuFileShare), "Share Frames...");
    EXPECT_EQ(at(window().MenuFileShare), at(window().MenuFileSaveChart) + 1);
    EXPECT_TRUE(items[at(window().MenuFileShare) + 1]->isSeparator());
    EXPECT_EQ(at(window().MenuFileExit), at(window().MenuFileShare) + 2);

    ShareDialog* dialog = shareDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->summary()->text(),
              "Frames to send: 3 (already sent: 0)\n"
              "Received: 2016-09-08 10:00:01 to 2016-09-08 10:00:03 UTC\n"
              "Not sent: 1 that are not beacons\n"
              "To: " +
                  m_server.url() +
                  "\n"
                  "As: N0CALL at 45.678N 12.345W, NORAD ID 99999\n"
                  "Settings: " +
                  QString::fromStdString((config() / "conf.ini").string()) + "; no rate limit");
    EXPECT_EQ(m_server.requests, 0) << "nothing goes before Send";
    ASSERT_TRUE(dialog->sendButton()->isEnabled());
    dialog->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->job().stage() == SidsShareJob::Stage::Done; }));
    EXPECT_EQ(SidsTestServer::described(m_server.taken), expectedForms(1, 3));
    EXPECT_EQ(m_server.faults, std::vector<std::string>());
    EXPECT_EQ(dialog->progress()->value(), 3);
    EXPECT_EQ(dialog->progress()->maximum(), 3);
    EXPECT_TRUE(dialog->report()->toPlainText().contains("  sent: 3\n  already sent: 0\n"))
        << dialog->report()->toPlainText().toStdString();
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return !window().shareDialog(); }));

    dialog = shareDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->summary()->text().startsWith("Frames to send: 0 (already sent: 3)\n"));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(m_server.requests, 3);
}

TEST_F(SidsWindow, ShareFramesSaysWhatIsMissingAndSendsNothing) {
    writeText(config() / "conf.ini", "CALLSIGN = N0CALL\nNORAD_ID = 99999\n");
    open();
    ShareDialog* dialog = shareDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->summary()->text().endsWith(
        "Nothing is sent: " + QString::fromStdString((config() / "conf.ini").string()) +
        " sets no LATITUDE and no LONGITUDE"))
        << dialog->summary()->text().toStdString();
    EXPECT_TRUE(dialog->summary()->text().startsWith("Frames to send: 3"));
    EXPECT_FALSE(dialog->sendButton()->isEnabled());
    dialog->sendButton()->click();
    EXPECT_EQ(m_server.requests, 0);
}

TEST_F(SidsWindow, TheConnectDialogsShareBoxSharesTheLiveFrames) {
    writeText(config() / "conf.ini",
              stationConf("SIDS_URL = " + m_server.url().toStdString() + "\n"));
    window().MenuFileConnect->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_kiss.hasPendingConnections(); }));
    QTcpSocket* modem = m_kiss.nextPendingConnection();
    Bytes bytes;
    testing::appendKiss(bytes, testing::numberedBeacon(1));
    modem->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(waitUntil([&] { return m_server.taken.size() == 1; }));
    EXPECT_EQ(m_server.taken[0].timestamp, "2023-11-14T22:13:20.123Z");
    ASSERT_TRUE(waitUntil([&] {
        return status().endsWith("; sharing with 127.0.0.1: 1 sent, 0 waiting");
    })) << status().toStdString();
    EXPECT_TRUE(rememberedConnectChoice().share);
    window().MenuFileDisconnect->trigger();
    EXPECT_FALSE(window().liveController()->share());
    EXPECT_FALSE(status().contains("sharing")) << status().toStdString();

    // Without the station: connected all the same, and told why nothing is shared.
    std::filesystem::remove(config() / "conf.ini");
    window().MenuFileConnect->trigger();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(
        "Connected, but the frames are not shared: nothing is sent: no conf.ini in "))
        << m_messages[0].toStdString();
    EXPECT_TRUE(window().liveController()->active());
    EXPECT_FALSE(window().liveController()->share());
}

TEST(SidsConnectDialog, HasAShareBoxThatComesBackAsTheChoice) {
    QObject context;
    const WindowSeams seams = desktopSeams(&context);
    for (const bool share : {true, false}) {
        SCOPED_TRACE(share);
        QTimer::singleShot(0, [share] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_TRUE(dialog);
            auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("share"));
            ASSERT_TRUE(box);
            EXPECT_EQ(QString(box->text()).remove('&'),
                      "Share the frames received with the SiDS server (conf.ini)");
            box->setChecked(share);
            dialog->findChild<QLineEdit*>()->setText(QStringLiteral("127.0.0.1:8100"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        const auto choice = seams.askKissServer(nullptr, {QStringLiteral("127.0.0.1"), 8001});
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->server.port, 8100);
        EXPECT_EQ(choice->share, share);
    }
}

} // namespace
} // namespace vesk
