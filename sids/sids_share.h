#pragma once

// Sharing the frames of logs with a SiDS server: the set-up from conf.ini and the command line,
// the dry run, the run itself and its report. The tool and the window both use it.

#include "sids_frames.h"
#include "sids_sender.h"
#include "sids_settings.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

/// Everything a share needs.
struct SidsSetup {
    QUrl url;
    QString server; ///< the URL as the ledger keys it
    SidsStation station;
    SidsFilter filter;
    SidsPolicy policy;
    /// The ledger's folder and the live queue's: the user's data folder.
    std::filesystem::path dataFolder;
    std::string version; ///< the form's version
};

/// The version the form names: "vesk-decoder 0.1".
std::string sidsVersion();

/// The set-up of `settings` and the URL given (nullopt: SIDS_URL, else SatNOGS DB's);
/// nullopt with the reason in `error` when nothing may be sent: a URL that cannot be used, or
/// a station that is not complete (`lookedIn` are the folders searched for conf.ini).
std::optional<SidsSetup> makeSidsSetup(const SidsSettings& settings,
                                       const std::optional<std::string>& url,
                                       const std::filesystem::path& dataFolder,
                                       const std::vector<std::filesystem::path>& lookedIn,
                                       std::string& error);

/// The dry run's lines, one a frame that would be sent: "TIMESTAMP<TAB>FORM". Frames the
/// ledger holds, and a frame given twice, are left out as the run leaves them out; `tally`
/// counts them all as the run would.
std::vector<std::string> sidsDryRun(const SidsSetup& setup, const SidsFrameList& frames,
                                    const SidsLedger& ledger, SidsTally& tally);

/// Sends the frames of logs: the ledger is held from open() until the batch goes.
class SidsBatch : public QObject {
    Q_OBJECT
public:
    /// Opens the ledger for this run; nullptr with the reason when another run holds it or it
    /// cannot be written.
    static std::unique_ptr<SidsBatch> open(const SidsSetup& setup, std::string& error);
    ~SidsBatch() override;

    /// Sends `frames`; finished() when all are through or the sender stopped.
    void send(SidsFrameList frames);
    void stop();
    bool running() const {
        return m_sender && m_sender->state() != SidsSender::State::Idle &&
               m_sender->state() != SidsSender::State::Stopped;
    }

    std::size_t total() const { return m_frames.size(); }
    /// Frames not yet through: after the end, those not sent because the sender stopped.
    std::size_t waiting() const { return m_source ? m_source->waiting() : m_frames.size(); }
    SidsTally tally() const { return m_sender ? m_sender->tally() : SidsTally(); }
    QString problem() const { return m_sender ? m_sender->problem() : QString(); }

signals:
    void progressed();
    void finished();

private:
    SidsBatch(SidsSetup setup, SidsLedger ledger);

    SidsSetup m_setup;
    SidsLedger m_ledger;
    SidsFrameList m_frames;
    std::unique_ptr<SidsListSource> m_source;
    std::unique_ptr<SidsPoster> m_poster;
    std::unique_ptr<SidsSender> m_sender;
};

/// The report of a share: where to and as whom, then "  sent: N", "  already sent: N",
/// "  refused by the server: N" (each reason below it), "  skipped (no time): N", and the other
/// counts where they are not 0, one a line. A dry run's says what would be sent.
std::string sidsReport(const SidsSetup& setup, const SidsCounts& counts, const SidsTally& tally,
                       std::size_t notSent, const QString& problem, bool dryRun = false);
/// "N0CALL at 45.678N 12.345W, NORAD ID 99999".
std::string sidsStationText(const SidsSetup& setup);

/// The server's host as a user knows it ("db.satnogs.org").
QString sidsServerName(const SidsSetup& setup);

} // namespace vesk
