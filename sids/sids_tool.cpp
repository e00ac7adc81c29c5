#include "sids_tool.h"

#include "file_names.h"
#include "live_session.h"
#include "read_outcome.h"
#include "sids_live.h"
#include "sids_share.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <ostream>

namespace vesk {

namespace {

std::filesystem::path dataFolderOf(const SidsPlaces& places) {
    if (!places.dataFolder.empty())
        return places.dataFolder;
    return nativePath(defaultRecordingFolder());
}

std::optional<SidsSetup> setUp(const SidsToolOptions& options, const SidsPlaces& places,
                               std::ostream& err) {
    const SidsSettings settings = loadSidsSettings(places.configFolder, places.settingsFolder);
    std::string error;
    auto setup = makeSidsSetup(settings, options.url, dataFolderOf(places),
                               {places.configFolder, places.settingsFolder}, error);
    if (!setup) {
        err << "vesk-decoder-cli: " << error << '\n';
        return std::nullopt;
    }
    setup->filter.allFrames = options.allFrames;
    setup->filter.anyTime = options.anyTime;
    return setup;
}

/// The application the network needs, when there is none yet.
std::unique_ptr<QCoreApplication> application() {
    static int argc = 1;
    static char name[] = "vesk-decoder-cli";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return nullptr;
    return std::make_unique<QCoreApplication>(argc, argv);
}

/// Says what the live share did when the session ends.
class LiveShareCompanion final : public LiveCompanion {
public:
    LiveShareCompanion(std::unique_ptr<SidsLiveShare> share, LiveSession& session,
                       std::ostream& err)
        : m_share(std::move(share)) {
        m_share->attach(session);
        QObject::connect(m_share.get(), &SidsLiveShare::troubleChanged, [this, &err] {
            const QString trouble = m_share->trouble();
            err << "vesk-decoder-cli: "
                << (trouble.isEmpty() ? QStringLiteral("the server takes frames again") : trouble)
                       .toStdString()
                << std::endl;
        });
        err << "vesk-decoder-cli: sharing with " << m_share->setup().server.toStdString();
        if (m_share->waiting())
            err << ", " << m_share->waiting() << " frames waiting from before";
        err << std::endl;
    }
    int finish(std::ostream& err) override {
        const SidsTally tally = m_share->tally();
        std::string report =
            sidsReport(m_share->setup(), m_share->counts(), tally, 0,
                       m_share->stopped() ? m_share->sender().problem() : QString());
        if (m_share->waiting())
            report += "  waiting in the queue (sent first when sharing starts again): " +
                      std::to_string(m_share->waiting()) + "\n";
        if (m_share->notQueued())
            report += "  not queued (the queue was full or could not be written; they are in "
                      "the recording): " +
                      std::to_string(m_share->notQueued()) + "\n";
        err << report << std::flush;
        return m_share->stopped() || tally.refused || m_share->notQueued() ? 1 : 0;
    }

private:
    std::unique_ptr<SidsLiveShare> m_share;
};

} // namespace

bool looksLikeUrl(std::string_view text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (const char c : text.substr(0, colon))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string sidsUrlRefusal(const std::string& url) {
    return sidsUrlProblem(QUrl(QString::fromStdString(url), QUrl::StrictMode)).toStdString();
}

int runSidsTool(const SidsToolOptions& options, std::span<const SidsToolLog> logs,
                const SidsPlaces& places, const std::function<void(std::string_view)>& write,
                std::ostream& err) {
    const auto app = application();
    std::optional<SidsSetup> setup = setUp(options, places, err);
    if (!setup)
        return 1;
    // Held from before the read, so that no other run sends the same frames meanwhile.
    std::unique_ptr<SidsBatch> batch;
    std::string error;
    if (!options.dryRun) {
        batch = SidsBatch::open(*setup, error);
        if (!batch) {
            err << "vesk-decoder-cli: " << error << '\n';
            return 1;
        }
    }
    std::vector<SidsLog> paths;
    for (const SidsToolLog& log : logs)
        paths.push_back({log.path, !log.standardInput});
    SidsSelection selection = collectSidsFrames(paths, setup->filter);
    int status = 0;
    std::vector<UnreadLog> unread;
    for (std::size_t i = 0; i < selection.outcomes.size(); ++i)
        if (selection.outcomes[i].error)
            unread.push_back({logs[i].given, selection.outcomes[i].error->reason()});
    if (!unread.empty()) {
        err << "vesk-decoder-cli: " << nativeFileName(logsReadMessage(logs.size(), unread)) << '\n';
        status = 1;
    }

    if (options.dryRun) {
        auto ledger =
            SidsLedger::open(setup->dataFolder / sidsLedgerName, SidsLedger::Mode::Read, error);
        if (!ledger) {
            err << "vesk-decoder-cli: " << error << '\n';
            return 1;
        }
        SidsTally tally;
        for (const std::string& line : sidsDryRun(*setup, selection.frames, *ledger, tally))
            write(line + '\n');
        err << sidsReport(*setup, selection.counts, tally, 0, {}, true);
        return status;
    }

    QEventLoop loop;
    QObject::connect(batch.get(), &SidsBatch::finished, &loop, &QEventLoop::quit);
    batch->send(std::move(selection.frames));
    if (batch->running())
        loop.exec();
    const SidsTally tally = batch->tally();
    write(sidsReport(*setup, selection.counts, tally, batch->waiting(), batch->problem()));
    if (tally.refused || batch->waiting() || !batch->problem().isEmpty())
        status = 1;
    return status;
}

int prepareSidsLive(const SidsToolOptions& options, const SidsPlaces& places, std::ostream& err,
                    LiveToolOptions& live) {
    std::optional<SidsSetup> setup = setUp(options, places, err);
    if (!setup)
        return 1;
    std::string error;
    // Opened now, so that a ledger another run holds stops the tool before it connects; the
    // share itself is made once the live tool's application is there.
    auto files = SidsLiveShare::openFiles(*setup, error);
    if (!files) {
        err << "vesk-decoder-cli: " << error << '\n';
        return 1;
    }
    auto held = std::make_shared<std::optional<SidsLiveShare::Files>>(std::move(files));
    live.companions.push_back(
        [setup = *setup, held](LiveSession& session, const LiveSettings&,
                               std::ostream& out) -> std::unique_ptr<LiveCompanion> {
            if (!*held)
                return nullptr;
            auto share = SidsLiveShare::make(setup, systemUtcClock(), std::move(**held));
            held->reset();
            return std::make_unique<LiveShareCompanion>(std::move(share), session, out);
        });
    return 0;
}

} // namespace vesk
