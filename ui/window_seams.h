#pragma once

#include "beacon_store.h"
#include "live_session.h"
#include "log_reader.h"
#include "sids_sender.h"
#include "recording_seams.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

class QFont;
class QObject;
class QWidget;

namespace vesk {

/// A file chosen in a Save As dialog, and the file type chosen with it.
struct SaveChoice {
    QString path;
    QString filter;
};

struct ProcessOutcome {
    bool started = false;   ///< false: the program could not be started
    bool succeeded = false; ///< exited normally with status 0
};
/// Starts a program without blocking and reports its outcome once, later.
using ProcessStarter = std::function<void(const QString& program, const QStringList& arguments,
                                          std::function<void(ProcessOutcome)> done)>;

/// Reads an open's logs into `state` (readLogFiles by default); runs off the window's thread.
using LogsReader = std::function<std::vector<LogOutcome>(
    std::span<const std::filesystem::path> paths, DecodeState& state, const ReadOptions& options)>;
/// Runs `work` on a thread of its own; the thread is joined when the result goes.
using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;

/// What the Connect dialog asks: the KISS server, whether the session shares its frames, and
/// whether each beacon also goes to InfluxDB at `influxUrl`.
struct ConnectChoice {
    HostPort server;
    bool share = false;
    bool influx = false;
    QString influxUrl = QStringLiteral("http://127.0.0.1:8086");
};

/// Everything the main window asks of the world outside it, so its commands run headless.
struct WindowSeams {
    /// The open dialog with multiple selection: the chosen paths, nullopt when cancelled.
    std::function<std::optional<QStringList>(QWidget* parent, const QString& filter)>
        chooseLogFiles;
    /// A modal message box with an OK button and no icon.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showMessage;
    /// A modal message box with a warning icon and an OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showWarning;
    ProcessStarter startProcess;
    /// Asks for the KISS TCP server to connect to, whether to share its frames and the
    /// InfluxDB feed, offering `suggested`; nullopt when cancelled.
    std::function<std::optional<ConnectChoice>(QWidget* parent, const ConnectChoice& suggested)>
        askKissServer;
    /// The open dialog for one log to follow; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& filter)> chooseLogToFollow;
    /// Where live frames are recorded and the clock that dates them.
    LiveSettings live;
    /// Asks for one line of text (Go to Beacon); nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& label)>
        askText;
    /// The folder the open dialog starts in; the window keeps it up to date.
    std::shared_ptr<QString> dialogFolder;
    /// The INI file the window remembers its options in; empty: nothing is remembered.
    QString optionsFile;
    /// The folder searched for conf.ini before the program's folder; empty: none.
    QString userConfigFolder;
    /// The user's pictures folder, for snapshots when the program's folder is read-only.
    QString picturesFolder;
    /// The folder searched for conf.ini and limits.ini after userConfigFolder; empty: the
    /// program's folder.
    QString settingsFolder;
    /// Installed (ProgramPlaces): snapshots never go into the program's folder.
    bool programInstalled = false;
    /// Reads the open's logs into a fresh state, on a thread that startThread starts.
    LogsReader readLogs;
    ThreadStarter startThread;
    /// A Save As dialog offering `filters`, starting at `suggested`; nullopt when cancelled.
    std::function<std::optional<SaveChoice>(QWidget* parent, const QString& caption,
                                            const QString& suggested, const QStringList& filters)>
        chooseSaveFile;
    /// Asks for the size of a picture, offering `suggested`; nullopt when cancelled.
    std::function<std::optional<QSize>(QWidget* parent, QSize suggested)> chooseImageSize;
    /// How long Write CSV File and Write TLM File run before the status line shows how far
    /// they are, so a short write does not flicker.
    std::chrono::milliseconds writeProgressAfter{1000};
    /// How long an open reads before the status line shows how far it is.
    std::chrono::milliseconds readProgressAfter{1000};
    /// Where sharing with a SiDS server keeps its ledger and live queue; empty: the user's
    /// data folder.
    QString shareFolder;
    /// How sharing treats the server (its rate comes from conf.ini).
    SidsPolicy sharePolicy;
    /// File > Open Recording...
    RecordingSeams recording;
};

/// The least width of a dialog whose title bar shows `title` whole (the dialog's font `font`).
int titleFitWidth(const QString& title, const QFont& font);

/// The real dialogs, message boxes, reader and processes; processes are watched while
/// `context` lives.
WindowSeams desktopSeams(QObject* context);

/// `seams` with the user's folders: options remembered in the user's config folder, conf.ini
/// looked up there first, then in /etc/vesk-decoder when installed (the program's folder for
/// a build), snapshots into the pictures folder when installed or the program's folder is
/// read-only.
WindowSeams withUserFolders(WindowSeams seams);

/// Fills the seams left empty in `seams` from `fallback`.
WindowSeams completedSeams(WindowSeams seams, const WindowSeams& fallback);

/// The real process starter, on QProcess. `done` runs only while `context` lives; a program
/// still running when `context` goes keeps running, unwatched.
ProcessStarter qprocessStarter(QObject* context);

} // namespace vesk
