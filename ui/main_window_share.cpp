// The main window's sharing with a SiDS server: File > Share Frames for the logs shown, and
// what the live session's share is made of.

#include "file_names.h"
#include "live_controller.h"
#include "main_window.h"
#include "share_dialog.h"
#include "sids_share_job.h"

#include <QAction>
#include <QMenu>

namespace vesk {

namespace {

std::filesystem::path folderOf(const QString& folder) {
    return folder.isEmpty() ? std::filesystem::path() : nativePath(folder);
}

} // namespace

void Form1::setUpShare() {
    MenuFileShare = new QAction(QStringLiteral("S&hare Frames..."), this);
    MenuFileShare->setObjectName(QStringLiteral("MenuFileShare"));
    // After the other items that write out what is shown, before the separator above Exit.
    const QList<QAction*> items = MnuFile->actions();
    const qsizetype exit = items.indexOf(MenuFileExit);
    QAction* before = exit > 0 && items[exit - 1]->isSeparator() ? items[exit - 1] : MenuFileExit;
    MnuFile->insertAction(before, MenuFileShare);
    connect(MenuFileShare, &QAction::triggered, this, &Form1::MenuFileShare_Click);
}

std::unique_ptr<SidsLiveShare> Form1::makeLiveShare(std::string& error) const {
    const std::filesystem::path config = folderOf(m_seams.userConfigFolder);
    const std::filesystem::path settings = folderOf(m_seams.settingsFolder);
    const std::filesystem::path data =
        folderOf(m_seams.shareFolder.isEmpty() ? defaultRecordingFolder() : m_seams.shareFolder);
    auto setup = makeSidsSetup(loadSidsSettings(config, settings), std::nullopt, data,
                               {config, settings}, error);
    if (!setup)
        return nullptr;
    const double rate = setup->policy.rate;
    setup->policy = m_seams.sharePolicy;
    setup->policy.rate = rate;
    return SidsLiveShare::open(*setup, m_seams.live.clock, error);
}

ShareDialog* Form1::shareDialog() const {
    return m_shareDialog;
}

void Form1::MenuFileShare_Click() {
    if (m_shareDialog) {
        m_shareDialog->raise();
        m_shareDialog->activateWindow();
        return;
    }
    if (opening())
        return;
    std::vector<std::filesystem::path> logs;
    for (const LogRange& log : m_store->beacons().logs())
        logs.emplace_back(log.path);
    if (logs.empty()) {
        m_seams.showMessage(this, QStringLiteral("Share Frames"),
                            QStringLiteral("No log is open: open the logs whose frames you want "
                                           "to share. Live frames are shared by the live "
                                           "session (File > Connect to KISS Server...)."));
        return;
    }
    auto* job = new SidsShareJob(
        std::move(logs),
        {folderOf(m_seams.userConfigFolder), folderOf(m_seams.settingsFolder),
         folderOf(m_seams.shareFolder.isEmpty() ? defaultRecordingFolder() : m_seams.shareFolder)},
        m_seams.sharePolicy, m_seams.startThread);
    m_shareDialog = new ShareDialog(job, this);
    m_shareDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_shareDialog->show();
}

} // namespace vesk
