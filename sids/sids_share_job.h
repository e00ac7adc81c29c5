#pragma once

#include "sids_share.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace vesk {

/// The window's Share Frames: reads the logs shown again off the window's thread for their
/// frames, says what would be sent and with which settings (or what is missing), and sends
/// them on request through SidsBatch. No widget: the dialog shows it.
class SidsShareJob : public QObject {
    Q_OBJECT
public:
    using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;
    struct Places {
        std::filesystem::path configFolder, settingsFolder;
        std::filesystem::path dataFolder; ///< the ledger's
    };
    enum class Stage { Reading, Ready, Sending, Done };

    SidsShareJob(std::vector<std::filesystem::path> logs, Places places, SidsPolicy policy,
                 ThreadStarter start, QObject* parent = nullptr);
    /// Stops a read or a send under way.
    ~SidsShareJob() override;

    /// Reads the logs; changed() once it is Ready.
    void prepare();
    /// Sends the frames; changed() as they go and when it is Done.
    void send();
    /// Ends a read or a send; what the server took stays marked.
    void stop();

    Stage stage() const { return m_stage; }
    bool canSend() const;
    /// What would be sent: how many frames, received when, to which server as whom, the
    /// settings file, what is left out and why; or what keeps anything from being sent.
    QString summary() const;
    /// Frames through and to go while sending.
    std::size_t done() const;
    std::size_t total() const;
    /// The report once Done.
    const QString& result() const { return m_result; }

signals:
    void changed();

private:
    struct Read;
    void readEnded();
    void sendEnded();

    std::vector<std::filesystem::path> m_logs;
    Places m_places;
    SidsPolicy m_policy;
    ThreadStarter m_start;
    Stage m_stage = Stage::Reading;
    SidsSettings m_settings;
    std::optional<SidsSetup> m_setup;
    std::string m_missing;
    std::unique_ptr<Read> m_read;
    SidsSelection m_selection;
    std::uint64_t m_toSend = 0, m_alreadySent = 0;
    std::size_t m_unread = 0;
    std::unique_ptr<SidsBatch> m_batch;
    std::size_t m_sent = 0; // frames through once the batch is gone
    QString m_result;
};

} // namespace vesk
