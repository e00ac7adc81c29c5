// The main window's live input: its menu items and how live beacons reach the view.

#include "channel_chart.h"
#include "file_names.h"
#include "limit_marks.h"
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
    // Where the live frames go: the tooltip of the indicator at the line's end.
    const std::filesystem::path& recording = m_live->session().recorder().path();
    QString where;
    if (m_live->active() && m_live->session().recorder().ok() && !recording.empty())
        where = QStringLiteral("recording to ") + fileNameText(recording.string());
    m_status->setIndicator(!m_live->active() ? QString()
                           : where.isEmpty() ? QStringLiteral("live: ") + text
                                             : QStringLiteral("live: ") + where);
    QString shown = text;
    if (!m_limitNotice.isEmpty()) // stays until the operator has seen it
        shown = m_limitNotice + QStringLiteral(" | ") + shown;
    if (!opening()) // the open command's status line shows how far it is
        m_status->updateLasting(shown, m_live->troubled() || !m_limitNotice.isEmpty()
                                           ? StatusKind::Warning
                                           : StatusKind::Normal);
}

void Form1::noteLimitCrossings(int first, int last) {
    // The first crossing not yet seen is named; those after it are counted.
    const BeaconList& beacons = m_store->beacons();
    const int before = m_limitCrossings;
    for (int position = first; position <= last; ++position)
        for (int c = 0; c < channelCount; ++c) {
            const ChannelLimits& channel = limits()[static_cast<std::size_t>(c)];
            const LimitZone zone = judge(channel, beacons.value(position, c));
            if (zone == LimitZone::Normal)
                continue;
            if (m_limitCrossings++ == 0)
                m_limitFirst = QStringLiteral("LIMIT beacon #%1: %2 %3")
                                   .arg(position)
                                   .arg(m_shown.panel.captions[c], limitNote(zone, channel));
        }
    if (m_limitCrossings == before)
        return;
    m_limitNotice = m_limitCrossings == 1
                        ? m_limitFirst
                        : m_limitFirst + QStringLiteral(" (and %1 more)").arg(m_limitCrossings - 1);
    setWindowTitle(m_limitNotice + QStringLiteral(" - ") + windowCaption());
    showLiveStatus(m_live->statusText());
}

void Form1::limitNoticeSeen() {
    if (m_limitNotice.isEmpty())
        return;
    m_limitNotice.clear();
    m_limitCrossings = 0;
    setWindowTitle(windowCaption());
    showLiveStatus(m_live->statusText());
}

void Form1::showLiveBeacons(int first, int last) {
    noteLimitCrossings(first, last);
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
