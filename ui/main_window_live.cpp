// The main window's live input: its menu items and how live beacons reach the view.

#include "channel_chart.h"
#include "live_controller.h"
#include "main_window.h"
#include "open_command.h"
#include "status_line.h"

#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>

namespace vesk {

void Form1::setUpLive() {
    const auto item = [this](const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        MnuFile->insertAction(MenuFileExit, action);
        return action;
    };
    MenuFileConnect = item("MenuFileConnect", QStringLiteral("Connect to KISS Server..."));
    MenuFileConnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    MenuFileFollow = item("MenuFileFollow", QStringLiteral("Follow Kissfile..."));
    MenuFileDisconnect = item("MenuFileDisconnect", QStringLiteral("Disconnect"));
    MenuFileDisconnect->setEnabled(false);
    MnuFile->insertSeparator(MenuFileExit);
    connect(MenuFileConnect, &QAction::triggered, this, &Form1::MenuFileConnect_Click);
    connect(MenuFileFollow, &QAction::triggered, this, &Form1::MenuFileFollow_Click);
    connect(MenuFileDisconnect, &QAction::triggered, this, &Form1::MenuFileDisconnect_Click);

    m_live = new LiveController(*m_store, m_seams.live, this);
    m_live->setShareMaker([this](std::string& error) { return makeLiveShare(error); });
    connect(m_live, &LiveController::statusChanged, this, &Form1::showLiveStatus);
}

void Form1::MenuFileConnect_Click() {
    const std::optional<ConnectChoice> choice =
        m_seams.askKissServer(this, rememberedConnectChoice());
    if (!choice)
        return;
    rememberConnectChoice(*choice);
    QString ignored;
    const QString notShared = m_live->connectTcp(
        choice->server, choice->share,
        choice->influx ? parseInfluxUrl(choice->influxUrl, ignored) : std::nullopt);
    MenuFileDisconnect->setEnabled(true);
    if (!notShared.isEmpty())
        m_seams.showWarning(this, QStringLiteral("Connect to KISS Server"),
                            QStringLiteral("Connected, but the frames are not shared: ") +
                                notShared);
}

void Form1::MenuFileFollow_Click() {
    const std::optional<QString> path = m_seams.chooseLogToFollow(this, logFileFilter());
    if (!path)
        return;
    m_live->follow(*path);
    MenuFileDisconnect->setEnabled(true);
}

void Form1::MenuFileDisconnect_Click() {
    m_live->stop();
    MenuFileDisconnect->setEnabled(false);
}

void Form1::showLiveStatus(const QString& text) {
    if (!opening()) // the open command's status line shows how far it is
        m_status->updateLasting(text,
                                m_live->troubled() ? StatusKind::Warning : StatusKind::Normal);
}

void Form1::showLiveBeacons(int first, int last) {
    // The chart has taken them in already: it follows the store model itself.
    // The panel follows the newest beacon while it shows the last one, else it stays.
    if (HScroll1->value() >= first - 1) {
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(last);
        HScroll1->setValue(last);
    }
    const bool chosen = m_optionGroup->checkedId() >= 0;
    if (!chosen) {
        // The first beacons with nothing chosen yet: as after an open, channel 3.
        selectChannel(3);
        Option1[3]->setChecked(true);
    }
    refresh(ScrollRange | Panel | (chosen ? 0 : Chart) | KeepResult);
}

} // namespace vesk
